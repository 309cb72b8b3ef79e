#pragma once
// The one HTTP client of the service API: GET requests straight to the
// service (never through a proxy), with the connect and per-step limits, the
// status mapping and the strict UTF-8 and JSON reading of the answer.

#include "app/base/json.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

namespace korvane {

class BoundedRequest;

// An answer whose body is not valid UTF-8; not an ApiException, so callers
// treat it as unexpected.
class Utf8Error final : public std::runtime_error {
public:
    Utf8Error() : std::runtime_error("the service's answer is not valid UTF-8") {}
};

struct ApiHttpLimits {
    std::chrono::milliseconds connect{12'000};
    // Each of: connecting, receiving the head, reading the whole body.
    std::chrono::milliseconds step{20'000};
};

using ApiHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

class ApiHttpClient final {
public:
    // baseUrl: an origin without a trailing "/"; extraCaFiles: PEM files
    // trusted beside the system's authorities.
    ApiHttpClient(QString baseUrl, const QStringList& extraCaFiles, ApiHttpLimits limits);
    ApiHttpClient(const ApiHttpClient&) = delete;
    ApiHttpClient& operator=(const ApiHttpClient&) = delete;
    // Ends what is still running, as close() does.
    ~ApiHttpClient();

    [[nodiscard]] const QString& baseUrl() const { return baseUrl_; }

    // GET base URL + path (which may hold a query) with "accept" JSON and the
    // given headers; the decoded JSON of a 2xx answer.
    QCoro::Task<Json> get(QString path, ApiHeaders headers);

    // Every running request ends now as unreachable, and so does every later
    // one: a reply deleted with its manager never finishes, which would leave
    // its caller waiting for good.
    void close();

private:
    const QString baseUrl_;
    const ApiHttpLimits limits_;
    const QSslConfiguration ssl_;
    QNetworkAccessManager manager_;
    std::vector<BoundedRequest*> running_;
    bool closed_ = false;
};

} // namespace korvane
