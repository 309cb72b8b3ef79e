#pragma once
// The exit-address check: which address and country traffic through the
// local proxy leaves from, asked of an outside lookup service.

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>
#include <string>

namespace korvane {

// The address the gateway's traffic leaves from.
class ExitInfo final {
public:
    // ip must not be empty; country is kept in lower case.
    ExitInfo(QString ip, std::optional<QString> country);

    [[nodiscard]] const QString& ip() const { return ip_; }
    [[nodiscard]] const std::optional<QString>& country() const { return country_; }

private:
    QString ip_;
    std::optional<QString> country_;
};

// Any failure of an exit check: not connected, a lookup status other than
// 200, an answer without an address, a malformed answer or a time-out.
class ExitCheckException final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the lookup goes and which extra authorities its TLS peer may chain to
// (tests use a local lookup with the test authority; the app passes none).
struct ExitLookup {
    QUrl url;
    QList<QSslCertificate> extraCaCertificates;
};

// Looks up the exit address through the local proxy on 127.0.0.1:port.
[[nodiscard]] QCoro::Task<ExitInfo> checkExitThrough(int port, ExitLookup lookup);

} // namespace korvane
