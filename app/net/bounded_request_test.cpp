// The phases of a bounded request against a local server that answers late
// or never: the head limit takes over from the connect limit once the
// request is sent, and the whole deadline bounds every wait.

#include "app/net/bounded_request.h"

#include "app/testing/wait_task.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace korvane {
namespace {

class Late final : public std::runtime_error {
public:
    Late() : std::runtime_error("late") {}
};

// Reads each request's head, then answers "ok" after `delay`, or never.
class LateServer final {
public:
    explicit LateServer(std::optional<std::chrono::milliseconds> delay) {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this, delay] {
            QTcpSocket* const socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, delay] {
                if (!socket->peek(64 * 1024).contains("\r\n\r\n") || !delay) {
                    return;
                }
                socket->readAll();
                QTimer::singleShot(*delay, socket, [socket] {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                });
            });
        });
    }

    [[nodiscard]] QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort())); }

private:
    QTcpServer server_;
};

struct PhaseCase {
    const char* name;
    std::chrono::milliseconds connect;
    std::chrono::milliseconds head;
    std::optional<std::chrono::milliseconds> whole;
    std::optional<std::chrono::milliseconds> answerAfter; // none: never
    bool late;
};

QCoro::Task<QByteArray> answer(QNetworkAccessManager& manager, QUrl url, PhaseCase c) {
    BoundedRequest request(manager, QNetworkRequest(url), BoundedRequest::trusting({}),
                           [] { return std::make_exception_ptr(Late()); });
    if (c.whole) {
        request.setDeadline(QDeadlineTimer(*c.whole));
    }
    auto heading = request.head(c.connect, c.head);
    co_await heading;
    auto finishing = request.finish(10s);
    co_await finishing;
    co_return request.reply().readAll();
}

TEST(BoundedRequestTest, EachPhaseHasItsOwnLimit) {
    // Every limit that must not fire is far beyond the one that must, or
    // beyond the answer, so a slow sanitizer build still tells them apart.
    const PhaseCase cases[] = {
        {"an answer after the connect limit, within the head limit", 1s, 20s, std::nullopt, 2500ms, false},
        {"silence past the head limit, within the connect limit", 20s, 1s, std::nullopt, std::nullopt, true},
        {"silence past the whole deadline, within the head limit", 20s, 20s, 1s, std::nullopt, true},
    };
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        LateServer server(c.answerAfter);
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        QElapsedTimer clock;
        clock.start();
        if (c.late) {
            EXPECT_THROW(testing::waitForTask(answer(manager, server.url(), c)), Late);
            EXPECT_LT(clock.elapsed(), 15'000);
        } else {
            EXPECT_EQ(testing::waitForTask(answer(manager, server.url(), c)), "ok");
        }
    }
}

} // namespace
} // namespace korvane
