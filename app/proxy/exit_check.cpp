/*
 * Asks a lookup URL, through an HTTP proxy on the loopback address, where the request comes from,
 * and turns the JSON answer into an ExitInfo. checkExitThrough builds the route; checkExit sends
 * one GET, awaits it and then tests time-out, transport, encoding, status and JSON fields in that
 * order. The first test that fails decides the message, which travels to the awaiting caller as an
 * ExitCheckException.
 */
#include "app/proxy/exit_check.h"

#include "app/base/json.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStringDecoder>

#include <chrono>
#include <memory>
#include <utility>

namespace korvane {

namespace {

using namespace std::chrono_literals;

// Each wait (connecting, the answer's head, its body) may take this long.
constexpr auto stepLimit = 12s;

[[noreturn]] void fail(const QString& message) {
    throw ExitCheckException(message.toStdString());
}

// Both parameters are taken by value: the coroutine frame then owns them across the suspension,
// when a caller's temporaries may be gone.
QCoro::Task<ExitInfo> checkExit(QNetworkProxy route, ExitLookup lookup) {
    // Every request of this client goes through the local proxy; the client
    // (and its connections) ends with this call, also on failure.
    QNetworkAccessManager client;
    client.setProxy(route);
    client.setStrictTransportSecurityEnabled(false);

    QNetworkRequest request(lookup.url);
    request.setTransferTimeout(static_cast<int>(std::chrono::milliseconds(stepLimit).count()));
    request.setRawHeader("cache-control", "no-store");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    if (!lookup.extraCaCertificates.isEmpty()) {
        auto tls = QSslConfiguration::defaultConfiguration();
        // Added to the system's default authorities, not put in their place.
        tls.addCaCertificates(lookup.extraCaCertificates);
        request.setSslConfiguration(tls);
    }

    std::unique_ptr<QNetworkReply> reply(client.get(request));
    // The transfer time-out ends a stalled step; this bounds the three
    // steps together.
    const bool finished = co_await qCoro(reply.get()).waitForFinished(3 * stepLimit);
    // Reached after 3 * 12 s = 36 s with the request still running, so it is aborted before the
    // reply is freed.
    if (!finished) {
        reply->abort();
        fail(QStringLiteral("IP check timed out"));
    }
    // Qt sets error() for an answer such as 403 too, so only a missing status shows that no answer
    // arrived at all.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError) {
            fail(QStringLiteral("IP check timed out"));
        }
        fail(QStringLiteral("IP check failed: ") + reply->errorString());
    }

    const QByteArray bytes = reply->readAll();
    // A decoder object is used because it remembers bad bytes; QString::fromUtf8 would replace
    // them silently.
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString body = decoder.decode(bytes);
    if (decoder.hasError()) {
        fail(QStringLiteral("IP check returned malformed UTF-8"));
    }
    if (status.toInt() != 200) {
        fail(QStringLiteral("IP check returned ") + QString::number(status.toInt()));
    }

    const Json answer = parseJson(body.toStdString());
    if (answer.is_discarded() || !answer.is_object()) {
        fail(QStringLiteral("IP check returned no JSON object"));
    }
    QString ip;
    // A missing or null "ip" leaves the text empty for the check below; a number such as 4 is
    // refused here.
    if (const auto found = answer.find("ip"); found != answer.end() && !found->is_null()) {
        if (!found->is_string()) {
            fail(QStringLiteral("IP check returned an address that is not a text"));
        }
        ip = QString::fromStdString(found->get<std::string>());
    }
    if (ip.isEmpty()) {
        fail(QStringLiteral("IP check returned no address"));
    }
    std::optional<QString> country;
    if (const auto found = answer.find("country"); found != answer.end() && !found->is_null()) {
        if (!found->is_string()) {
            fail(QStringLiteral("IP check returned a country that is not a text"));
        }
        country = QString::fromStdString(found->get<std::string>());
    }
    co_return ExitInfo(ip, country);
}

} // namespace

// The check reads ip_, since the parameter has been moved from by then.
ExitInfo::ExitInfo(QString ip, std::optional<QString> country) : ip_(std::move(ip)) {
    if (ip_.isEmpty()) {
        throw ExitCheckException("IP check returned no address");
    }
    if (country) {
        country_ = country->toLower();
    }
}

// port must fit 16 bits, as the cast would wrap a larger one.
QCoro::Task<ExitInfo> checkExitThrough(int port, ExitLookup lookup) {
    co_return co_await checkExit(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), static_cast<quint16>(port)),
        std::move(lookup));
}

} // namespace korvane
