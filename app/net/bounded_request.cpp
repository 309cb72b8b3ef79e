/*
 * Runs one HTTP GET as a series of coroutine steps, each with a time limit. The constructor sends
 * the request and ties the reply's signals and a timer to resume(); head(), next() and finish()
 * check the reply and await wake() while there is nothing to do. There is room for one waiting
 * coroutine, so the steps must be awaited one after another.
 */
#include "app/net/bounded_request.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace korvane {

// A handle only: GCC 12 copies what is awaited.
struct BoundedRequest::Wake {
    BoundedRequest* request;
    [[nodiscard]] bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const noexcept { request->waiting_ = waiting; }
    void await_resume() const noexcept {}
};

QNetworkReply* BoundedRequest::send(QNetworkAccessManager& manager, QNetworkRequest request,
                                    const QSslConfiguration& ssl) {
    // A redirect is not followed: the 3xx answer itself reaches the caller.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setSslConfiguration(ssl);
    return manager.get(request);
}

QSslConfiguration BoundedRequest::trusting(const QStringList& extraCaFiles) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    for (const QString& file : extraCaFiles) {
        QFile pem(file);
        // Files that cannot be opened are skipped; the rest add to the default authorities.
        if (pem.open(QIODevice::ReadOnly)) {
            ssl.addCaCertificates(QSslCertificate::fromData(pem.readAll(), QSsl::Pem));
        }
    }
    return ssl;
}

BoundedRequest::BoundedRequest(QNetworkAccessManager& manager, QNetworkRequest request, const QSslConfiguration& ssl,
                               Late late, qint64 readBuffer)
    : reply_(send(manager, std::move(request), ssl)), timer_(new QTimer), late_(std::move(late)) {
    // Back-pressure: Qt reads no further ahead than this.
    reply_->setReadBufferSize(readBuffer);
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, &context_, [this] { resume(); });
    QObject::connect(reply_, &QNetworkReply::requestSent, &context_, [this] { sent_ = true; });
    // Queued, so a coroutine resumes outside Qt's signal and may destroy this request. The direct
    // connection above has set sent_ by then.
    const auto wake = [this](auto signal) {
        QObject::connect(
            reply_, signal, &context_, [this] { resume(); }, Qt::QueuedConnection);
    };
    wake(&QNetworkReply::readyRead);
    wake(&QNetworkReply::finished);
    wake(&QNetworkReply::metaDataChanged);
    wake(&QNetworkReply::requestSent);
}

BoundedRequest::~BoundedRequest() {
    // Comes before abort(), whose finished signal must not wake anyone.
    QObject::disconnect(reply_, nullptr, &context_, nullptr);
    reply_->abort();
    reply_->deleteLater();
    timer_->stop();
    timer_->disconnect();
    timer_->deleteLater();
}

QCoro::Task<> BoundedRequest::head(std::chrono::milliseconds connect, std::chrono::milliseconds head) {
    QDeadlineTimer wait(connect);
    bool counting = false;
    while (!reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !reply_->isFinished()) {
        // The head's limit starts afresh once the request is sent: with 10 s and 30 s, a request
        // sent after 4 s may take until 34 s.
        if (sent_ && !counting) {
            wait.setRemainingTime(head);
            counting = true;
        }
        co_await wake(wait);
    }
}

QCoro::Task<std::optional<QByteArray>> BoundedRequest::next(std::chrono::milliseconds timeout) {
    const QDeadlineTimer wait(timeout);
    while (true) {
        // Checked before the end, so buffered bytes of a finished reply are still handed out. The
        // end looks the same after a failure.
        if (reply_->bytesAvailable() > 0) {
            const qint64 most = reply_->readBufferSize() > 0 ? reply_->readBufferSize() : reply_->bytesAvailable();
            co_return reply_->read(std::min(reply_->bytesAvailable(), most));
        }
        if (reply_->isFinished()) {
            co_return std::nullopt;
        }
        co_await wake(wait);
    }
}

QCoro::Task<> BoundedRequest::finish(std::chrono::milliseconds timeout) {
    const QDeadlineTimer wait(timeout);
    while (!reply_->isFinished()) {
        co_await wake(wait);
    }
}

void BoundedRequest::cancel() {
    reply_->abort();
    resume();
}

BoundedRequest::Wake BoundedRequest::wake(QDeadlineTimer wait) {
    // The shorter limit wins: 5000 ms for the step with 1200 ms left overall arms 1200 ms.
    qint64 left = wait.remainingTime(); // -1: no limit
    if (!whole_.isForever()) {
        left = left < 0 ? whole_.remainingTime() : std::min(left, whole_.remainingTime());
    }
    if (left == 0) {
        std::rethrow_exception(late_());
    }
    if (left > 0) {
        timer_->start(std::chrono::milliseconds(left));
    }
    return Wake{this};
}

void BoundedRequest::resume() {
    timer_->stop();
    // Cleared first, because the resumed coroutine may wait again or destroy this object.
    if (const auto waiting = std::exchange(waiting_, {})) {
        waiting.resume();
    }
}

} // namespace korvane
