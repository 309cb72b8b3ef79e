#include "app/data/api_http_client.h"

#include "app/data/api.h"
#include "app/i18n/i18n.h"

#include <QFile>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <string>

namespace korvane {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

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
    : baseUrl_(std::move(baseUrl)), limits_(limits), ssl_(QSslConfiguration::defaultConfiguration()) {
    // While connected the system proxy points at our own proxy; the service
    // is always reached directly.
    manager_.setProxy(QNetworkProxy::NoProxy);
    manager_.setCookieJar(new NoCookies(&manager_));
    for (const QString& file : extraCaFiles) {
        QFile pem(file);
        if (pem.open(QIODevice::ReadOnly)) {
            ssl_.addCaCertificates(QSslCertificate::fromData(pem.readAll(), QSsl::Pem));
        }
    }
}

// One request's wait for its reply. Its caller goes on in a later turn of
// the event loop once the reply has finished, or at once when the client
// closes: a wait on the reply itself would be dropped with it, and a later
// turn could find the client and its owner gone.
class ApiHttpClient::ReplyWait final {
public:
    ReplyWait(ApiHttpClient& client, QNetworkReply* reply) : client_(client), reply_(reply) {}
    ReplyWait(const ReplyWait&) = delete;
    ReplyWait& operator=(const ReplyWait&) = delete;
    ~ReplyWait() { forget(); }

    // The awaitable: a handle, since GCC 12 copies what is awaited.
    struct Done {
        ReplyWait* wait;
        [[nodiscard]] bool await_ready() const noexcept { return wait->reply_->isFinished(); }
        void await_suspend(std::coroutine_handle<> waiting) const { wait->suspend(waiting); }
        void await_resume() const noexcept {}
    };
    [[nodiscard]] Done done() { return Done{this}; }

    // Ends the request and lets its caller go on now.
    void cancel() {
        reply_->abort();
        wake();
    }

private:
    void wake() {
        forget();
        if (const auto waiting = std::exchange(waiting_, {})) {
            waiting.resume();
        }
    }
    void suspend(std::coroutine_handle<> waiting) {
        waiting_ = waiting;
        client_.waits_.push_back(this);
        // Queued to the wait's own object: a call still posted when the wait
        // ends goes with it.
        QObject::connect(
            reply_, &QNetworkReply::finished, &context_, [this] { wake(); }, Qt::QueuedConnection);
    }
    void forget() {
        QObject::disconnect(reply_, nullptr, &context_, nullptr);
        std::erase(client_.waits_, this);
    }

    ApiHttpClient& client_;
    QNetworkReply* const reply_;
    QObject context_;
    std::coroutine_handle<> waiting_;
};

ApiHttpClient::~ApiHttpClient() {
    close();
}

void ApiHttpClient::close() {
    closed_ = true;
    // Each caller goes on before the next is woken; none can add a wait.
    while (!waits_.empty()) {
        waits_.back()->cancel();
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setSslConfiguration(ssl_);

    const std::unique_ptr<QNetworkReply, DeleteLater> reply(manager_.get(request));
    // One limit per wait: connecting (and sending), the head, the whole body.
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&limit, &QTimer::timeout, reply.get(), [&timedOut, &reply] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &limit, [&limit, this] { limit.start(limits_.step); });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &limit,
                     [&limit, this] { limit.start(limits_.step); });
    limit.start(std::min(limits_.connect, limits_.step));

    ReplyWait wait(*this, reply.get());
    co_await wait.done();
    limit.stop();

    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timedOut || isTransportFailure(reply->error(), statusValue.isValid()) ||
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
