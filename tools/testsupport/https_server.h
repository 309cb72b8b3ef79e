#pragma once
// A loopback HTTPS server for tests: the test authority's server
// certificate, an ephemeral port, the routes a test gives it, served on a
// thread of its own.

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace korvane::testing {

class HttpsServer final {
public:
    using Routes = std::function<void(httplib::Server&)>;

    // Binds 127.0.0.1 at a port the system picks and serves at once.
    explicit HttpsServer(const Routes& routes);
    // Stops serving and joins the thread.
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // https://127.0.0.1:<port> followed by the path.
    [[nodiscard]] QUrl url(const QString& path) const;

    // The test authority, which only tests (and the local run) trust.
    [[nodiscard]] static QList<QSslCertificate> testAuthority();

private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
};

} // namespace korvane::testing
