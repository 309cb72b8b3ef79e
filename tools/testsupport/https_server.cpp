/*
 * Brings the server up in a fixed order, certificate check, routes, bind, then the serving thread,
 * so the port is known and accepting connections once the constructor returns.
 */
#include "tools/testsupport/https_server.h"

#include "tools/testsupport/test_env.h"

#include <httplib.h>

#include <stdexcept>

namespace korvane::testing {

HttpsServer::HttpsServer(const Routes& routes)
    : server_(std::make_unique<httplib::SSLServer>((testCertsDir() / "server.crt").c_str(),
                                                   (testCertsDir() / "server.key").c_str())) {
    if (!server_->is_valid()) {
        throw std::runtime_error("the test server certificate could not be loaded");
    }
    routes(*server_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    // A failed bind is reported through the return value, not by an exception.
    if (port_ <= 0) {
        throw std::runtime_error("the test HTTPS server could not bind");
    }
    // The socket listens already; connections wait until the thread serves.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

HttpsServer::~HttpsServer() {
    // stop() comes first because join() waits for listen_after_bind() to return.
    server_->stop();
    thread_.join();
}

QUrl HttpsServer::url(const QString& path) const {
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(path));
}

QList<QSslCertificate> HttpsServer::testAuthority() {
    // fromPath reports an unreadable file as an empty list, not as an error.
    return QSslCertificate::fromPath(QString::fromStdString((testCertsDir() / "ca.crt").string()));
}

} // namespace korvane::testing
