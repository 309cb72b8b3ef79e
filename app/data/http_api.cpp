/*
 * Answers the app's account, proxy and location questions by combining HTTP requests with the
 * bundled geo catalogue. Account calls go through user(), which picks the key, sends it and
 * unwraps the service's envelope into data or an ApiException. The proxy configuration is one
 * request shared by its callers for up to a minute and tied to the current key, so useSession()
 * drops it when the key changes. Countries, regions, cities and search come from the catalogue
 * alone. Network names come from there first, and from a remote list with a one-day stored cache
 * where the catalogue has none.
 */
#include "app/data/http_api.h"

#include "app/data/geo_catalog.h"
#include "app/data/service_readers.h"
#include "app/data/store.h"
#include "app/i18n/i18n.h"

#include <QCoro/QCoroFuture>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

namespace korvane {

namespace {

using service::field;
using service::hasText;
using service::numberOrNone;
using service::objectsOf;
using service::optionalText;
using service::planFor;
using service::qtext;
using service::requiredText;
using service::textForm;

// Keys go into header lines: control characters or line breaks could add lines.
bool fitsInHeader(const QString& key) {
    // The control category covers carriage return, line feed, tab and the rest of the control
    // codes. The two Unicode separators have categories of their own and need naming. An empty key
    // passes, as it has no character to object to.
    return std::none_of(key.begin(), key.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

// Names and values are both encoded, so an "&" or "=" inside a value cannot split the query. The
// pairs keep their order, and geo() uses the text in its cache key, so the same pairs in another
// order would be cached separately.
QString encodeQuery(const std::vector<std::pair<QString, QString>>& query) {
    QStringList parts;
    for (const auto& [name, value] : query) {
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    return parts.join(QLatin1Char('&'));
}

ApiException unexpectedResponse() {
    return ApiException(ApiErrorCode::server, tr(QStringLiteral("Unexpected response from Korvane.")));
}

} // namespace

// ------------------------------------------------------------ HttpKorvaneApi

HttpKorvaneApi::HttpKorvaneApi(const AppConfig& config, PersistentStore& store, HttpApiOptions options)
    : http_(config.webOrigin, config.extraCaFiles, options.limits), store_(store), options_(std::move(options)) {}

// Waiting callers go on while every member is still whole.
HttpKorvaneApi::~HttpKorvaneApi() {
    http_.close();
}

// Callers get a pointer they do not own. With the default source it points to the process's single
// catalogue, whose load outcome is final: if it failed, each later call here fails the same way.
QCoro::Task<const GeoCatalog*> HttpKorvaneApi::catalog() const {
    if (options_.catalog) {
        co_return co_await options_.catalog();
    }
    co_return co_await GeoCatalog::load();
}

// A key passed in wins over the session's, even when it is empty; just an absent one falls back.
// Both failures are thrown before a request goes out and carry the code unauthorized, as a
// rejected key would.
QString HttpKorvaneApi::keyToSend(const std::optional<QString>& key) const {
    const std::optional<QString>& chosen = key ? key : apiKey_;
    if (!chosen) {
        throw ApiException(ApiErrorCode::unauthorized, tr(QStringLiteral("Not signed in")));
    }
    if (!fitsInHeader(*chosen)) {
        throw ApiException(ApiErrorCode::unauthorized, tr(QStringLiteral("Invalid API key")));
    }
    return *chosen;
}

void HttpKorvaneApi::useSession(const std::optional<Session>& session) {
    std::optional<QString> key;
    if (session) {
        key = session->apiKey();
    }
    // The cached configuration belongs to the old key's account. Setting the same key again keeps
    // it, while signing out or switching accounts drops it.
    if (key != apiKey_) {
        proxyConfig_.reset();
    }
    apiKey_ = std::move(key);
}

QCoro::Task<Json> HttpKorvaneApi::user(QString path, std::optional<QString> key) {
    // Taken before the first suspension, so a session change while the request runs affects
    // neither the headers nor the redaction below.
    const QString sent = keyToSend(key);
    const QByteArray header = sent.toUtf8();
    ApiHeaders headers{{"Authorization", "Bearer " + header}, {"X-Api-Key", header}};
    const Json envelope = co_await http_.get(std::move(path), std::move(headers));
    if (!envelope.is_object()) {
        throw unexpectedResponse();
    }
    const Json& error = field(envelope, "error");
    if (error.is_null()) {
        co_return field(envelope, "data");
    }
    const Json& code = field(envelope, "code");
    // The envelope's own code tells a rejected key from other errors. It has to be a number: a 401
    // written as text counts as a server error.
    const bool unauthorized = code.is_number() && code == 401;
    // The service's own words, though never an echo of the key.
    QString message = textForm(error);
    // Replacing an empty string would insert the marker between all characters of the message,
    // hence the check.
    if (!sent.isEmpty()) {
        message.replace(sent, QStringLiteral("<redacted>"));
    }
    throw ApiException(unauthorized ? ApiErrorCode::unauthorized : ApiErrorCode::server, message);
}

// The session changes only after the service has accepted the key and the user has been read. If
// either step throws, the previous session and its cached configuration stay in use.
QCoro::Task<Session> HttpKorvaneApi::verifyApiKey(QString key) {
    const QString trimmed = key.trimmed();
    const Json data = co_await user(QStringLiteral("/api/v1/user/me"), trimmed);
    Session session(service::readUser(data), trimmed, options_.clock());
    useSession(session);
    co_return session;
}

QCoro::Task<User> HttpKorvaneApi::me() {
    co_return service::readUser(co_await user(QStringLiteral("/api/v1/user/me")));
}

QCoro::Task<MembershipCatalog> HttpKorvaneApi::memberships() {
    // All three start at once and are all awaited, so none outlives the
    // call; the first failure in this order is passed on.
    auto membershipsRequest = user(QStringLiteral("/api/v1/user/memberships?workspaces=all"));
    auto usageRequest = user(QStringLiteral("/api/v1/user/usage"));
    auto configRequest = proxyConfig(true);
    Json data;
    Json usage;
    Json config;
    std::exception_ptr failure;
    // Keeps the first failure and ignores later ones. If usage and configuration both fail, the
    // caller sees the usage error, whichever request ended first.
    const auto keepFirst = [&failure](std::exception_ptr caught) {
        if (!failure) {
            failure = std::move(caught);
        }
    };
    try {
        data = co_await membershipsRequest;
    } catch (...) {
        keepFirst(std::current_exception());
    }
    try {
        usage = co_await usageRequest;
    } catch (...) {
        keepFirst(std::current_exception());
    }
    try {
        config = co_await configRequest;
    } catch (...) {
        keepFirst(std::current_exception());
    }
    if (failure) {
        std::rethrow_exception(failure);
    }

    co_return service::readMemberships(data, usage, config, http_.baseUrl(), options_.clock());
}

// Shares one request between callers. The age counts from the start of the request, so a caller
// can also join one that is still running. Asking for a fresh one skips the lookup but still
// replaces the record, so later callers benefit from it.
QCoro::Task<Json> HttpKorvaneApi::proxyConfig(bool fresh) {
    const QString key = apiKey_.value_or(QString());
    const QDateTime now = options_.clock();
    if (!fresh && proxyConfig_ && proxyConfig_->key == key) {
        const qint64 age = proxyConfig_->started.msecsTo(now);
        // A request started at 12:00:00.000 serves callers up to 12:00:59.999, and at 12:01:00.000
        // a new one begins. A negative age means the clock was set back; the record is then not
        // used, as it could otherwise last far beyond a minute.
        if (age >= 0 && age < 60'000) {
            // A copy of the future, because the record may be reset or replaced while this caller
            // is suspended.
            const QFuture<Json> shared = proxyConfig_->result;
            co_return co_await shared;
        }
    }
    auto promise = std::make_shared<QPromise<Json>>();
    promise->start();
    const QFuture<Json> result = promise->future();
    const quint64 serial = ++proxyConfigSerial_;
    // Stored before the fetch begins. The fetch runs at once up to its first suspension and can
    // fail right there, for instance without a key. It then has to find this record to remove it;
    // stored afterwards, the failure would stay cached.
    proxyConfig_ = ProxyConfigRecord{now, key, result, serial};
    fetchProxyConfig(key, promise, serial);
    co_return co_await result;
}

QCoro::Task<> HttpKorvaneApi::fetchProxyConfig(QString key, std::shared_ptr<QPromise<Json>> promise, quint64 serial) {
    std::exception_ptr failure;
    Json reduced;
    // Named, not a temporary in the co_await: GCC 12 destroys a conditional's
    // temporary there twice.
    std::optional<QString> sentKey;
    // No session was recorded as an empty key. Sent on as it is, it would count as a key that was
    // given, so it becomes an absent one and keyToSend() reports that nobody is signed in.
    if (!key.isEmpty()) {
        sentKey = key;
    }
    try {
        const Json data = co_await user(QStringLiteral("/api/v1/user/proxy-config?workspaces=all"), sentKey);
        if (!data.is_null() && !data.is_object()) {
            throw JsonReadError("the service's proxy configuration is not an object");
        }
        const Json& plans = field(data, "plans");
        const Json& workspaces = field(data, "workspaces");
        // Keeps the two lists that readers use and turns a null one into an empty list. Null data
        // is accepted as well and gives two empty lists.
        reduced = Json{{"plans", plans.is_null() ? Json::array() : plans},
                       {"workspaces", workspaces.is_null() ? Json::array() : workspaces}};
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Failures are never served from the cache.
        if (proxyConfig_ && proxyConfig_->serial == serial) {
            // The serial tells whether the record is still this request's. If request 1 fails
            // after request 2 has replaced it, the serials differ and the newer record stays.
            proxyConfig_.reset();
        }
        promise->setException(failure);
    } else {
        promise->addResult(reduced);
    }
    // Ends the wait for everyone sharing the future, with the result or the exception set above.
    // By now a failed record is gone, so a caller that tries again starts a new request.
    promise->finish();
}

QCoro::Task<ProxyCredentials> HttpKorvaneApi::credentials(QString membershipId) {
    const Json config = co_await proxyConfig(true);
    const std::optional<Json> plan = planFor(config, membershipId);
    if (!plan) {
        throw ApiException(ApiErrorCode::validation, tr(QStringLiteral("This plan is not active on the gateway yet.")));
    }
    // A plan without a protocol passes, and the comparison ignores case, so "HTTP" is fine. A plan
    // with "socks5" is refused, and the message shows it as "SOCKS5".
    if (const auto protocol = optionalText(*plan, "protocol");
        protocol && protocol->toLower() != QLatin1String("http")) {
        throw ApiException(ApiErrorCode::validation,
                           trf(QStringLiteral("This plan uses {protocol}, which the app can't connect to yet."),
                               {{QStringLiteral("protocol"), protocol->toUpper()}}));
    }

    co_return service::readCredentials(*plan);
}

QCoro::Task<Json> HttpKorvaneApi::geo(Query query) {
    // Comes before the cache is read, so a signed-out caller gets an error even when a stored list
    // exists.
    const QString key = keyToSend(std::nullopt);
    const QString queryText = encodeQuery(query);
    const QString cacheKey = QStringLiteral("geo:asns:") + queryText;
    const std::optional<CacheEntry> cached = co_await store_.readCache(cacheKey);
    if (cached) {
        const qint64 age = cached->at.msecsTo(options_.clock());
        // 24 × 3600 × 1000 = 86,400,000 ms, one day. An older entry is not discarded: it stays at
        // hand in case the request below fails.
        if (age < 24LL * 3600 * 1000) {
            co_return cached->data.is_array() ? cached->data : Json::array();
        }
    }

    std::exception_ptr failure;
    Json list;
    try {
        QString path = QStringLiteral("/api/v1/residential/geo/asns");
        if (!queryText.isEmpty()) {
            path += QLatin1Char('?') + queryText;
        }
        // A bare list, without envelope, and only the one key header.
        ApiHeaders headers{{"X-Api-Key", key.toUtf8()}};
        const Json answer = co_await http_.get(path, std::move(headers));
        list = answer.is_array() ? answer : Json::array();
        co_await store_.writeCache(cacheKey, list);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return list;
    }
    bool unauthorized = false;
    try {
        // An exception pointer cannot be inspected directly, so it is thrown again here to learn
        // whether the key was refused.
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        unauthorized = e.code() == ApiErrorCode::unauthorized;
    } catch (...) {
    }
    // With an entry 30 hours old, a dropped connection ends in that old list, while a refused key
    // is still reported. Without an entry there is nothing to fall back on, and the failure is
    // passed on.
    if (!cached || unauthorized) {
        std::rethrow_exception(failure);
    }
    co_return cached->data.is_array() ? cached->data : Json::array();
}

// Adds to a map owned by the caller, which has to keep it alive until this task ends. A failed
// request leaves the list empty, so one country's failure does not spoil the others.
QCoro::Task<> HttpKorvaneApi::nameNetworks(QString country, QHash<qint64, QString>* names) {
    Json list = Json::array();
    try {
        Query query{{QStringLiteral("country"), country}};
        list = co_await geo(std::move(query));
    } catch (...) {
        // Its networks keep the "AS" names.
    }
    for (const Json& item : objectsOf(list)) {
        const std::optional<qint64> asn = numberOrNone(item, "asn");
        // The first answer to name a network wins. Names already taken from the catalogue are kept
        // too.
        if (!asn || names->contains(*asn)) {
            continue;
        }
        const Json& name = field(item, "name");
        names->insert(*asn, name.is_string() ? qtext(name) : QStringLiteral("AS") + QString::number(*asn));
    }
}

// Works in three steps: collect the distinct network numbers, find their names, then build one
// entry per proxy. Without an "isp" plan the result is an empty list, where credentials() treats a
// missing plan as an error.
QCoro::Task<std::vector<IspIp>> HttpKorvaneApi::ispIps(QString membershipId) {
    const Json config = co_await proxyConfig();
    const std::optional<Json> plan = planFor(config, membershipId, "isp");
    if (!plan) {
        co_return std::vector<IspIp>{};
    }
    const std::vector<Json> proxies = objectsOf(field(*plan, "proxies"));
    const GeoCatalog* geoCatalog = co_await catalog();

    QHash<qint64, QString> names;
    QList<qint64> seen;
    QStringList countriesToAsk;
    for (const Json& proxy : proxies) {
        const std::optional<qint64> asn = numberOrNone(proxy, "asn");
        // A number is handled once, at its first proxy, whose country is the one asked. If an
        // unnamed network appears first in "us" and again in "de", the lookup goes to "us".
        if (!asn || seen.contains(*asn)) {
            continue;
        }
        seen.append(*asn);
        if (const auto known = geoCatalog->asnNames().constFind(*asn); known != geoCatalog->asnNames().constEnd()) {
            names.insert(*asn, *known);
        } else {
            // Lower-cased before the duplicate check, so "US" and "us" lead to one request.
            const QString country = requiredText(proxy, "country").toLower();
            if (!countriesToAsk.contains(country)) {
                countriesToAsk.append(country);
            }
        }
    }
    // In parallel; each answer names what is still unnamed as it arrives.
    std::vector<QCoro::Task<>> lookups;
    for (const QString& country : countriesToAsk) {
        lookups.push_back(nameNetworks(country, &names));
    }
    // Each task holds a pointer to the local names map, so all of them have to end before the map
    // is read or this call returns.
    for (auto& lookup : lookups) {
        co_await lookup;
    }

    std::vector<IspIp> ips;
    for (const Json& proxy : proxies) {
        const std::optional<qint64> asn = numberOrNone(proxy, "asn");
        // The label for a proxy without a network number. One with a number that neither source
        // named gets "AS" and the number, such as "AS64999".
        QString isp = tr(QStringLiteral("ISP proxy"));
        if (asn) {
            isp = names.value(*asn, QStringLiteral("AS") + QString::number(*asn));
        }
        ips.emplace_back(IspIp::Fields{.id = requiredText(proxy, "username"),
                                       .country = requiredText(proxy, "country").toLower(),
                                       .city = optionalText(proxy, "city"),
                                       .asn = asn,
                                       .isp = isp});
    }
    co_return numberIspIps(ips);
}

// Hands out a copy of the catalogue's list, as the lookups below do, so callers may change or keep
// what they get without touching the shared catalogue.
QCoro::Task<std::vector<GeoCountry>> HttpKorvaneApi::countries() {
    const GeoCatalog* geoCatalog = co_await catalog();
    co_return geoCatalog->countries();
}

QCoro::Task<std::vector<GeoRegion>> HttpKorvaneApi::regions(QString countryCode) {
    const GeoCatalog* geoCatalog = co_await catalog();
    co_return geoCatalog->regions(countryCode);
}

// Returns ranked cities only, in rank order. Without a region it covers the whole country, and an
// unknown country gives an empty list.
QCoro::Task<std::vector<GeoCity>> HttpKorvaneApi::cities(QString countryCode, std::optional<QString> region) {
    const GeoCatalog* geoCatalog = co_await catalog();
    co_return geoCatalog->cities(countryCode, region);
}

QCoro::Task<std::vector<GeoSearchResult>> HttpKorvaneApi::searchGeo(QString query) {
    const GeoCatalog* geoCatalog = co_await catalog();
    co_return geoCatalog->search(query);
}

} // namespace korvane
