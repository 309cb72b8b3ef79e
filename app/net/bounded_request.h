#pragma once
// One GET in flight whose every wait ends by a limit, with the rules that
// all our HTTP clients keep: redirects are answers, not followed; HTTP/1.1
// only; the system's authorities and the client's extra ones.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>
#include <QStringList>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace korvane {

class BoundedRequest final {
public:
    // The client's own failure for a limit that ended first.
    using Late = std::function<std::exception_ptr()>;

    // The system's authorities and those of the PEM files, read now: a client
    // reads them once, when it is made.
    [[nodiscard]] static QSslConfiguration trusting(const QStringList& extraCaFiles);

    // Sends the request at once. readBuffer: how far Qt reads ahead of the
    // caller, and the most a chunk holds (0: no limit).
    BoundedRequest(QNetworkAccessManager& manager, QNetworkRequest request, const QSslConfiguration& ssl, Late late,
                   qint64 readBuffer = 0);
    // Aborts the request; the reply goes later, as this may run inside a wait
    // that one of its objects woke.
    ~BoundedRequest();
    BoundedRequest(const BoundedRequest&) = delete;
    BoundedRequest& operator=(const BoundedRequest&) = delete;

    [[nodiscard]] QNetworkReply& reply() const { return *reply_; }
    // A limit on the whole request beside each wait's own.
    void setDeadline(QDeadlineTimer whole) { whole_ = whole; }

    // Until the response head is there or the reply has ended: `connect` to
    // send the request, then `head` for the answer.
    QCoro::Task<> head(std::chrono::milliseconds connect, std::chrono::milliseconds head);
    // The next chunk of the body within `timeout`, or none at the reply's
    // end (its error() says how it ended).
    QCoro::Task<std::optional<QByteArray>> next(std::chrono::milliseconds timeout);
    // Until the reply has ended, within `timeout`.
    QCoro::Task<> finish(std::chrono::milliseconds timeout);

    // Aborts the request and lets a waiting caller go on now, inside this
    // call. A plain abort of the reply wakes it in a later turn instead.
    void cancel();

private:
    struct Wake;
    static QNetworkReply* send(QNetworkAccessManager& manager, QNetworkRequest request, const QSslConfiguration& ssl);
    // One wake-up: the reply moved or a limit ended; the failure `late`
    // when `wait` or the whole deadline has ended already.
    Wake wake(QDeadlineTimer wait);
    void resume();

    QNetworkReply* const reply_;
    // Every wake-up of the reply is queued to it, so none resumes the caller
    // inside another call's stack, and one still posted goes with it.
    QObject context_;
    // Goes later: it may be the one emitting when the caller ends.
    QTimer* const timer_;
    const Late late_;
    QDeadlineTimer whole_{QDeadlineTimer::Forever};
    std::coroutine_handle<> waiting_;
    bool sent_ = false;
};

} // namespace korvane
