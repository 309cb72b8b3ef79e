#include "app/data/api_http_client.h"

#include "app/data/api.h"
#include "tools/testsupport/standin_process.h"
#include "app/testing/wait_task.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace korvane {
namespace {

class ApiHttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = new testing::StandinProcess(); }
    static void TearDownTestSuite() {
        delete standin_;
        standin_ = nullptr;
    }
    void SetUp() override { standin_->reset(); }

    // The same key goes out in two headers, and a later test checks that both arrive unchanged.
    [[nodiscard]] ApiHeaders keyHeaders() const {
        const QByteArray key = standin_->apiKey().toUtf8();
        return {{"Authorization", "Bearer " + key}, {"X-Api-Key", key}};
    }

    static testing::StandinProcess* standin_;
};

testing::StandinProcess* ApiHttpClientTest::standin_ = nullptr;

struct StatusCase {
    const char* name;
    Json fault;
    std::optional<ApiErrorCode> code; // none: a failure that is not an ApiException
    QString message;
    // Over plain HTTP with 3 s limits, against a far longer silence. Every
    // other case has limits that only a broken answer reaches: a TLS
    // handshake of a sanitizer build on a busy machine can take 10 s.
    bool shortLimits = false;
};

// Covers the order of checks inside get() as well as the mapping. Invalid UTF-8 under status 500
// must give Utf8Error, not a server error, because the body's encoding is checked before the
// status. The 401 row has a readable body whose content is ignored, and the empty 204 fails
// because empty text is not JSON.
TEST_F(ApiHttpClientTest, MapsAnswersAndFailures) {
    const StatusCase cases[] = {
        {"401 whatever the body says",
         {{"status", 401}, {"body", R"({"error":"nope","code":401})"}},
         ApiErrorCode::unauthorized,
         "Invalid API key"},
        {"429", {{"status", 429}}, ApiErrorCode::rateLimited, "Too many requests. Wait a minute and try again."},
        // Qt reports 407 as a proxy failure, but no proxy is in between.
        {"407 is the service's answer",
         {{"status", 407}, {"body", "{}"}},
         ApiErrorCode::server,
         "Korvane returned 407. Try again later."},
        {"500", {{"status", 500}}, ApiErrorCode::server, "Korvane returned 500. Try again later."},
        {"302 is not followed",
         {{"status", 302}, {"location", "/json"}},
         ApiErrorCode::server,
         "Korvane returned 302. Try again later."},
        {"2xx that is not JSON",
         {{"status", 200}, {"body", "<html>hello</html>"}},
         ApiErrorCode::server,
         "Unexpected response from Korvane."},
        {"empty 2xx", {{"status", 204}, {"body", ""}}, ApiErrorCode::server, "Unexpected response from Korvane."},
        {"silence past the step limit",
         {{"delayMs", 30'000}},
         ApiErrorCode::network,
         "Couldn't reach Korvane. Check your connection and try again.",
         true},
        {"connection dropped in the body",
         {{"drop", true}},
         ApiErrorCode::network,
         "Couldn't reach Korvane. Check your connection and try again."},
        {"invalid UTF-8", {{"status", 200}, {"bodyHex", "22c32822"}}, std::nullopt, {}},
        {"encoded surrogate", {{"status", 200}, {"bodyHex", "22eda08022"}}, std::nullopt, {}},
        {"invalid UTF-8 under an error status", {{"status", 500}, {"bodyHex", "ff"}}, std::nullopt, {}},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        standin_->setFault("/api/v1/user/me", c.fault);
        // A new client per row takes that row's origin and limits, and carries no connection over
        // from the row before.
        ApiHttpClient client(c.shortLimits ? standin_->httpOrigin() : standin_->httpsOrigin(),
                             standin_->appConfig().extraCaFiles,
                             c.shortLimits ? ApiHttpLimits{3s, 3s} : ApiHttpLimits{90s, 90s});
        if (!c.code) {
            EXPECT_THROW(testing::waitForTask(client.get(QStringLiteral("/api/v1/user/me"), keyHeaders())), Utf8Error);
            continue;
        }
        try {
            testing::waitForTask(client.get(QStringLiteral("/api/v1/user/me"), keyHeaders()));
            // Reached when the request succeeds. ADD_FAILURE records the failure without returning
            // or throwing, so the remaining rows still run.
            ADD_FAILURE() << "no failure";
        } catch (const ApiException& e) {
            EXPECT_EQ(e.code(), *c.code);
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST_F(ApiHttpClientTest, ReturnsJsonOfAnyKindAndSendsTheGivenHeaders) {
    // An array at the top level shows that the answer need not be an object, and "b" before "a"
    // shows that key order survives: a sorting JSON type would print "a" first.
    standin_->setFault("/api/v1/user/me", {{"body", R"([{"b":1,"a":2}])"}});
    ApiHttpClient client(standin_->httpsOrigin(), standin_->appConfig().extraCaFiles, {90s, 90s});
    const Json answer = testing::waitForTask(client.get(QStringLiteral("/api/v1/user/me?x=1"), keyHeaders()));
    EXPECT_EQ(answer.dump(), R"([{"b":1,"a":2}])");

    const Json requests = standin_->requests();
    ASSERT_EQ(requests.size(), 1u);
    const Json& headers = requests[0]["headers"];
    EXPECT_EQ(requests[0]["target"], "/api/v1/user/me?x=1");
    EXPECT_EQ(headers.value("accept", ""), "application/json");
    EXPECT_EQ(headers.value("x-api-key", ""), standin_->apiKey().toStdString());
    EXPECT_EQ(headers.value("authorization", ""), "Bearer " + standin_->apiKey().toStdString());
}

// A cookie set for one account would go out with the next account's requests.
TEST_F(ApiHttpClientTest, SendsNoCookies) {
    standin_->setFault("/api/v1/user/me", {{"body", "{}"}, {"setCookie", "session=first-account; Path=/"}});
    ApiHttpClient client(standin_->httpsOrigin(), standin_->appConfig().extraCaFiles, {90s, 90s});
    testing::waitForTask(client.get(QStringLiteral("/api/v1/user/me"), keyHeaders()));
    // The second request is the one that matters: it goes through the same client after the first
    // answer has tried to set a cookie.
    testing::waitForTask(client.get(QStringLiteral("/api/v1/user/me"), keyHeaders()));

    const Json requests = standin_->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[1]["headers"].contains("cookie")) << requests[1]["headers"].dump();
}

TEST_F(ApiHttpClientTest, AServerThatIsNotTrustedIsUnreachable) {
    // With no extra CA file the test authority is unknown, so the TLS handshake fails before any
    // HTTP status arrives. The empty third argument means the default limits.
    ApiHttpClient client(standin_->httpsOrigin(), {}, {});
    try {
        testing::waitForTask(client.get(QStringLiteral("/json"), {}));
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.code(), ApiErrorCode::network);
    }
}

TEST(ApiHttpClientPortTest, AClosedPortIsUnreachable) {
    int port = 0;
    {
        // Listening without naming a port lets the system pick a free one. The probe closes at the
        // end of this block, leaving a port number on which nothing listens.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    ApiHttpClient client(QStringLiteral("http://127.0.0.1:%1").arg(port), {}, {});
    try {
        testing::waitForTask(client.get(QStringLiteral("/api/v1/user/me"), {}));
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.code(), ApiErrorCode::network);
        EXPECT_EQ(e.message(), "Couldn't reach Korvane. Check your connection and try again.");
    }
}

// A request still running when its client goes away must end its caller's
// wait; otherwise the caller stays suspended (and its state leaks) for good.
TEST(ApiHttpClientPortTest, GoingAwayEndsARunningRequestAsUnreachableAndRefusesLaterOnes) {
    // Takes connections but never answers, so a request stays suspended while it waits for the
    // response head.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    // Waits until the client's whole request head has arrived, up to its blank line, so the
    // request is known to be under way. The socket is handed back because destroying it would
    // close the connection and end the request for another reason than the one under test.
    const auto whenRequested = [&silent] {
        while (!silent.hasPendingConnections()) {
            // Runs the events the client needs in order to connect, sleeping between them instead
            // of spinning.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        std::unique_ptr<QTcpSocket> socket(silent.nextPendingConnection());
        QByteArray head;
        // The head may come in pieces, so they are collected until the blank line is seen.
        while (!head.contains("\r\n\r\n")) {
            socket->waitForReadyRead(1'000);
            head += socket->readAll();
        }
        return socket;
    };
    // Takes an exception_ptr so that it serves both a failure stored in an outcome and one just
    // caught.
    const auto expectUnreachable = [](const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException& e) {
            EXPECT_EQ(e.code(), ApiErrorCode::network);
            EXPECT_EQ(e.message(), "Couldn't reach Korvane. Check your connection and try again.");
        } catch (...) {
            ADD_FAILURE() << "not an ApiException";
        }
    };

    for (const bool destroyed : {true, false}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "closed");
        // Limits of 90 s stay far off, so a timeout cannot be what ends the request.
        auto client = std::make_unique<ApiHttpClient>(origin, QStringList{}, ApiHttpLimits{90s, 90s});
        testing::detail::TaskOutcome<Json> outcome;
        // Starts the request without waiting for it; the result is written through the pointer, so
        // the outcome is declared first and outlives the task.
        auto settling = testing::detail::settle(client->get(QStringLiteral("/api/v1/user/me"), {}), &outcome);
        const auto held = whenRequested();
        // Without this, a request that had already failed by itself would pass the checks below.
        ASSERT_FALSE(outcome.done);
        if (destroyed) {
            client.reset();
        } else {
            client->close();
        }
        // No events are processed in between: the caller must have been resumed inside close() or
        // the destructor, not in a later turn of the event loop.
        ASSERT_TRUE(outcome.done);
        ASSERT_TRUE(outcome.failure);
        expectUnreachable(outcome.failure);
        // Only the closed client still exists to be asked again.
        if (!destroyed) {
            try {
                testing::waitForTask(client->get(QStringLiteral("/api/v1/user/me"), {}));
                ADD_FAILURE() << "a closed client sent a request";
            } catch (...) {
                expectUnreachable(std::current_exception());
            }
            // The first connection was already taken from the queue, so one pending here would
            // come from the refused request.
            EXPECT_FALSE(silent.hasPendingConnections());
        }
    }
}

} // namespace
} // namespace korvane
