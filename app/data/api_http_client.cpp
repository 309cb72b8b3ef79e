#include "app/data/api_http_client.h"

#include "app/data/api.h"
#include "app/i18n/i18n.h"
#include "app/net/bounded_request.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <algorithm>
#include <string>

namespace korvane {

namespace {

// Failures below HTTP: connection, name resolution, TLS, proxy, protocol.
// Qt's content (2xx) and server (4xx) error ranges only mirror the status,
// and so does its proxy range (1xx) once an HTTP status has arrived: no proxy
// is in between, so a 407 is the service's own answer.
bool isTransportFailure(QNetworkReply::NetworkError error, bool hasStatus) {
    const int value = static_cast<int>(error);
    return (value >= 1 && value < 100) || (!hasStatus && value >= 100 && value < 200) || (value >= 300 && value < 400);
}

// The service's answers may set cookies; none is kept, so none goes out with
// a later request (perhaps another account's).
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    [[nodiscard]] QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

ApiException unreachable() {
    return ApiException(ApiErrorCode::network,
                        tr(QStringLiteral("Couldn't reach Korvane. Check your connection and try again.")));
}

} // namespace

ApiHttpClient::ApiHttpClient(QString baseUrl, const QStringList& extraCaFiles, ApiHttpLimits limits)
    : baseUrl_(std::move(baseUrl)), limits_(limits), ssl_(BoundedRequest::trusting(extraCaFiles)) {
    // While connected the system proxy points at our own proxy; the service
    // is always reached directly.
    manager_.setProxy(QNetworkProxy::NoProxy);
    manager_.setCookieJar(new NoCookies(&manager_));
}

ApiHttpClient::~ApiHttpClient() {
    close();
}

void ApiHttpClient::close() {
    closed_ = true;
    // Each caller goes on, inside cancel(), before the next is woken; none
    // can add a request.
    while (!running_.empty()) {
        BoundedRequest* const request = running_.back();
        running_.pop_back();
        request->cancel();
    }
}

QCoro::Task<Json> ApiHttpClient::get(QString path, ApiHeaders headers) {
    if (closed_) {
        throw unreachable();
    }
    QNetworkRequest request(QUrl(baseUrl_ + path));
    request.setRawHeader("accept", "application/json");
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    BoundedRequest call(manager_, std::move(request), ssl_, [] { return std::make_exception_ptr(unreachable()); });
    // close() ends it at once: a wake-up in a later turn could find the
    // client and its owner gone.
    running_.push_back(&call);
    struct Forget {
        std::vector<BoundedRequest*>& running;
        BoundedRequest* call;
        ~Forget() { std::erase(running, call); }
    } const forget{running_, &call};

    // One limit per wait: connecting (and sending), the head, the whole body.
    auto heading = call.head(std::min(limits_.connect, limits_.step), limits_.step);
    co_await heading;
    auto finishing = call.finish(limits_.step);
    co_await finishing;

    QNetworkReply* const reply = &call.reply();
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportFailure(reply->error(), statusValue.isValid()) ||
        (!statusValue.isValid() && reply->error() != QNetworkReply::NoError)) {
        throw unreachable();
    }

    const QByteArray body = reply->readAll();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = utf8(body);
    if (utf8.hasError()) {
        throw Utf8Error();
    }

    const int status = statusValue.toInt();
    if (status == 401) {
        throw ApiException(ApiErrorCode::unauthorized, tr(QStringLiteral("Invalid API key")));
    }
    if (status == 429) {
        throw ApiException(ApiErrorCode::rateLimited,
                           tr(QStringLiteral("Too many requests. Wait a minute and try again.")));
    }
    if (status < 200 || status > 299) {
        throw ApiException(ApiErrorCode::server, trf(QStringLiteral("Korvane returned {status}. Try again later."),
                                                     {{QStringLiteral("status"), QString::number(status)}}));
    }
    // Nesting deeper than any answer of the service is refused whole.
    std::optional<Json> json = parseBounded(body);
    if (!json) {
        throw ApiException(ApiErrorCode::server, tr(QStringLiteral("Unexpected response from Korvane.")));
    }
    co_return std::move(*json);
}

} // namespace korvane
