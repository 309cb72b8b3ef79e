#include "app/data/http_api.h"

#include "app/data/geo_catalog.h"
#include "app/data/iso_time.h"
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

// ------------------------------------------------------------ JSON access

const Json& nullJson() {
    static const Json null;
    return null;
}

// The member, or null when absent or when `object` is not an object.
const Json& field(const Json& object, const char* key) {
    if (!object.is_object())
        return nullJson();
    const auto it = object.find(key);
    return it == object.end() ? nullJson() : *it;
}

[[noreturn]] void wrongKind(const char* key, const char* kind) {
    throw JsonReadError(std::string("the service's \"") + key + "\" is not " + kind);
}

QString qtext(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// Text, or none when absent or null; another kind is a type failure.
std::optional<QString> optionalText(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        wrongKind(key, "text");
    return qtext(value);
}

QString requiredText(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (!value.is_string())
        wrongKind(key, "text");
    return qtext(value);
}

// A number as an integer, fractions cut off; one that no qint64 holds is
// as wrong as another kind.
qint64 requiredInteger(const Json& object, const char* key) {
    const auto n = fittingInteger<qint64>(field(object, key));
    if (!n)
        wrongKind(key, "a number");
    return *n;
}

std::optional<qint64> numberOrNone(const Json& object, const char* key) {
    return fittingInteger<qint64>(field(object, key));
}

// A non-empty text, or none for anything else.
std::optional<QString> nonEmptyText(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return std::nullopt;
    return qtext(value);
}

bool hasText(const Json& object, const char* key, const char* text) {
    const Json& value = field(object, key);
    return value.is_string() && value.get_ref<const std::string&>() == text;
}

// _list: the objects of a list; nothing for anything else.
std::vector<Json> objectsOf(const Json& value) {
    std::vector<Json> objects;
    if (!value.is_array())
        return objects;
    for (const Json& item : value) {
        if (item.is_object())
            objects.push_back(item);
    }
    return objects;
}

// How the service sent an error, as text.
QString textForm(const Json& value) {
    return value.is_string() ? qtext(value) : QString::fromStdString(value.dump());
}

// ------------------------------------------------------------ readers

User toUser(const Json& data) {
    if (!data.is_object())
        throw JsonReadError("the service's user is not an object");
    const Json& id = field(data, "user_id");
    QString userId;
    if (id.is_string())
        userId = qtext(id);
    else if (const auto number = fittingInteger<qint64>(id); number && id.is_number_integer())
        userId = QString::number(*number);
    else
        userId = QString::fromStdString(id.dump());

    QStringList parts;
    for (const char* key : {"first_name", "last_name"}) {
        if (auto part = nonEmptyText(data, key))
            parts.append(*part);
    }
    const std::optional<QString> username = optionalText(data, "username");
    std::optional<QString> name = parts.join(QLatin1Char(' ')).trimmed();
    if (name->isEmpty())
        name = username;

    const Json& balance = field(data, "wallet_balance");
    if (!balance.is_null() && !balance.is_number())
        wrongKind("wallet_balance", "a number");

    return User(User::Fields{
        .id = userId,
        .email = optionalText(data, "email").value_or(QString()),
        .name = name,
        .username = username,
        .walletBalance = balance.is_number() ? std::optional<double>(balance.get<double>()) : std::nullopt,
        .currency = optionalText(data, "currency").value_or(QStringLiteral("USD")),
    });
}

// _date: an ISO-8601 text as local time; none for anything else.
std::optional<QDateTime> date(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    return parseIsoTime(qtext(value));
}

// A plan is ISP when its "type" says so and residential otherwise, both
// for listing it and for connecting to it.
ProductType planType(const Json& plan) {
    return hasText(plan, "type", "isp") ? ProductType::isp : ProductType::residential;
}

std::optional<ProductType> productType(const Json& m, const Json* plan) {
    if (plan)
        return planType(*plan);
    if (hasText(m, "service", "static-residential-proxies"))
        return std::nullopt;
    if (!field(m, "pool").is_null())
        return ProductType::residential;
    const QString category = optionalText(m, "category").value_or(QString());
    if (category.startsWith(QLatin1String("residential"), Qt::CaseInsensitive))
        return ProductType::residential;
    if (category.startsWith(QLatin1String("isp"), Qt::CaseInsensitive))
        return ProductType::isp;
    return std::nullopt;
}

MembershipStatus statusOf(const Json& m, bool hasPlan, bool expired, const QDateTime& expiresAt, const QDateTime& now) {
    if (expired)
        return MembershipStatus::expired;
    if (!hasPlan)
        return MembershipStatus::suspended;
    constexpr qint64 soonSeconds = 72 * 3600;
    if (!field(m, "canceled_at").is_null() || hasText(m, "color", "warning") ||
        (field(m, "renews_at").is_null() && now.secsTo(expiresAt) < soonSeconds))
        return MembershipStatus::expiring;
    return MembershipStatus::active;
}

std::optional<Traffic> residentialTraffic(const Json* usage) {
    if (!usage)
        return std::nullopt;
    const Json& quota = field(*usage, "quota_bytes");
    const Json& used = field(*usage, "used_bytes");
    const Json& remaining = field(*usage, "remaining_bytes");
    if (!quota.is_number() || (!used.is_number() && !remaining.is_number()))
        return std::nullopt;
    // Numbers that no qint64 holds leave the traffic unknown.
    const auto total = fittingInteger<qint64>(quota);
    if (!total)
        return std::nullopt;
    if (remaining.is_number()) {
        const auto left = fittingInteger<qint64>(remaining);
        return left ? std::optional<Traffic>(Traffic(*total, *left)) : std::nullopt;
    }
    const auto spent = fittingInteger<qint64>(used);
    qint64 left = 0;
    if (!spent || __builtin_sub_overflow(*total, *spent, &left))
        return std::nullopt;
    return Traffic(*total, left);
}

ResidentialPool poolOf(const Json& value) {
    if (value == "country")
        return ResidentialPool::country;
    if (value == "non-geo")
        return ResidentialPool::nonGeo;
    return ResidentialPool::full;
}

std::optional<Membership> toMembership(const QString& id, const Json& m, const Json* plan, const Json* usage,
                                       const QString& baseUrl, const QDateTime& now) {
    if (!m.is_object())
        throw JsonReadError("a membership of the service is not an object");
    const std::optional<ProductType> type = productType(m, plan);
    if (!type)
        return std::nullopt;

    const QDateTime expiresAt = date(field(m, "expires_at")).value_or(now);
    const bool expired = !(expiresAt > now);
    QString name = id;
    for (const auto& candidate :
         {nonEmptyText(m, "product"), plan ? nonEmptyText(*plan, "product") : std::nullopt, nonEmptyText(m, "name")}) {
        if (candidate) {
            name = *candidate;
            break;
        }
    }
    const Json& ownWorkspace = field(m, "workspace");
    MembershipBase::Fields fields{
        .id = id,
        .workspace = Workspace::fromJson(!ownWorkspace.is_null() || !plan ? ownWorkspace : field(*plan, "workspace")),
        .name = name,
        .status = statusOf(m, plan != nullptr, expired, expiresAt, now),
        .expiresAt = expiresAt,
        .renewsAt = date(field(m, "renews_at")),
        .manageUrl = baseUrl + QStringLiteral("/panel/membership/") + id,
    };

    if (*type == ProductType::isp) {
        const std::vector<Json> proxies =
            plan && hasText(*plan, "type", "isp") ? objectsOf(field(*plan, "proxies")) : std::vector<Json>{};
        QStringList countries;
        for (const Json& proxy : proxies) {
            const QString country = requiredText(proxy, "country").toLower();
            if (!countries.contains(country))
                countries.append(country);
        }
        return Membership(IspMembership(std::move(fields), static_cast<int>(proxies.size()), countries));
    }
    const Json& ownPool = field(m, "pool");
    const Json& pool = !ownPool.is_null()                              ? ownPool
                       : plan && hasText(*plan, "type", "residential") ? field(*plan, "pool")
                                                                       : nullJson();
    return Membership(ResidentialMembership(std::move(fields), poolOf(pool), residentialTraffic(usage)));
}

EntryPoint toEntryPoint(const Json& object) {
    return EntryPoint{requiredText(object, "key"), requiredText(object, "host")};
}

// The first plan object whose "hash" is the id (and whose "type" is `type`, if given).
std::optional<Json> planFor(const Json& config, const QString& id, const char* type = nullptr) {
    const std::string hash = id.toStdString();
    for (const Json& plan : objectsOf(field(config, "plans"))) {
        if (hasText(plan, "hash", hash.c_str()) && (!type || hasText(plan, "type", type)))
            return plan;
    }
    return std::nullopt;
}

// Keys go into header lines: control characters or line breaks could add lines.
bool fitsInHeader(const QString& key) {
    return std::none_of(key.begin(), key.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

QString encodeQuery(const std::vector<std::pair<QString, QString>>& query) {
    QStringList parts;
    for (const auto& [name, value] : query)
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value)));
    return parts.join(QLatin1Char('&'));
}

ApiException unexpectedResponse() {
    return ApiException(ApiErrorCode::server, tr(QStringLiteral("Unexpected response from Korvane.")));
}

} // namespace

// ------------------------------------------------------------ HttpKorvaneApi

HttpKorvaneApi::HttpKorvaneApi(const AppConfig& config, PersistentStore& store, HttpApiOptions options)
    : http_(config.webOrigin, config.extraCaFiles, options.limits), store_(store), options_(std::move(options)) {}

HttpKorvaneApi::~HttpKorvaneApi() = default;

QCoro::Task<const GeoCatalog*> HttpKorvaneApi::catalog() const {
    if (options_.catalog)
        co_return co_await options_.catalog();
    co_return co_await GeoCatalog::load();
}

QString HttpKorvaneApi::keyToSend(const std::optional<QString>& key) const {
    const std::optional<QString>& chosen = key ? key : apiKey_;
    if (!chosen)
        throw ApiException(ApiErrorCode::unauthorized, tr(QStringLiteral("Not signed in")));
    if (!fitsInHeader(*chosen))
        throw ApiException(ApiErrorCode::unauthorized, tr(QStringLiteral("Invalid API key")));
    return *chosen;
}

void HttpKorvaneApi::useSession(const std::optional<Session>& session) {
    std::optional<QString> key;
    if (session)
        key = session->apiKey();
    if (key != apiKey_)
        proxyConfig_.reset();
    apiKey_ = std::move(key);
}

QCoro::Task<Json> HttpKorvaneApi::user(QString path, std::optional<QString> key) {
    const QString sent = keyToSend(key);
    const QByteArray header = sent.toUtf8();
    ApiHeaders headers{{"Authorization", "Bearer " + header}, {"X-Api-Key", header}};
    const Json envelope = co_await http_.get(std::move(path), std::move(headers));
    if (!envelope.is_object())
        throw unexpectedResponse();
    const Json& error = field(envelope, "error");
    if (error.is_null())
        co_return field(envelope, "data");
    const Json& code = field(envelope, "code");
    const bool unauthorized = code.is_number() && code == 401;
    // The service's own words, though never an echo of the key.
    QString message = textForm(error);
    if (!sent.isEmpty())
        message.replace(sent, QStringLiteral("<redacted>"));
    throw ApiException(unauthorized ? ApiErrorCode::unauthorized : ApiErrorCode::server, message);
}

QCoro::Task<Session> HttpKorvaneApi::verifyApiKey(QString key) {
    const QString trimmed = key.trimmed();
    const Json data = co_await user(QStringLiteral("/api/v1/user/me"), trimmed);
    Session session(toUser(data), trimmed, options_.clock());
    useSession(session);
    co_return session;
}

QCoro::Task<User> HttpKorvaneApi::me() {
    co_return toUser(co_await user(QStringLiteral("/api/v1/user/me")));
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
    const auto keepFirst = [&failure](std::exception_ptr caught) {
        if (!failure)
            failure = std::move(caught);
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
    if (failure)
        std::rethrow_exception(failure);

    if (!usage.is_null() && !usage.is_object())
        throw JsonReadError("the service's usage is not an object");
    std::map<QString, Json> usageById;
    for (const Json& entry : objectsOf(field(usage, "memberships")))
        usageById[requiredText(entry, "id")] = entry;
    std::map<QString, Json> planById;
    for (const Json& plan : objectsOf(field(config, "plans")))
        planById[requiredText(plan, "hash")] = plan;

    const QDateTime now = options_.clock();
    MembershipCatalog catalog;
    if (data.is_object()) {
        for (const auto& [id, m] : data.items()) {
            const QString membershipId = QString::fromStdString(id);
            const auto plan = planById.find(membershipId);
            const auto use = usageById.find(membershipId);
            if (auto membership = toMembership(membershipId, m, plan == planById.end() ? nullptr : &plan->second,
                                               use == usageById.end() ? nullptr : &use->second, http_.baseUrl(), now))
                catalog.memberships.push_back(std::move(*membership));
        }
    }

    std::vector<Workspace>& workspaces = catalog.workspaces;
    const auto keep = [&workspaces](const Workspace& workspace, bool replace) {
        const auto same = std::find_if(workspaces.begin(), workspaces.end(),
                                       [&workspace](const Workspace& w) { return w.id() == workspace.id(); });
        if (same == workspaces.end())
            workspaces.push_back(workspace);
        else if (replace)
            *same = workspace;
    };
    for (const Json& item : objectsOf(field(config, "workspaces"))) {
        if (auto workspace = Workspace::fromJson(item))
            keep(*workspace, true);
    }
    for (const Membership& membership : catalog.memberships) {
        if (membership.workspace())
            keep(*membership.workspace(), false);
    }
    std::stable_sort(workspaces.begin(), workspaces.end(), [](const Workspace& a, const Workspace& b) {
        if (a.personal() != b.personal())
            return a.personal();
        return a.name().toLower() < b.name().toLower();
    });
    co_return catalog;
}

QCoro::Task<Json> HttpKorvaneApi::proxyConfig(bool fresh) {
    const QString key = apiKey_.value_or(QString());
    const QDateTime now = options_.clock();
    if (!fresh && proxyConfig_ && proxyConfig_->key == key) {
        const qint64 age = proxyConfig_->started.msecsTo(now);
        if (age >= 0 && age < 60'000) {
            const QFuture<Json> shared = proxyConfig_->result;
            co_return co_await shared;
        }
    }
    auto promise = std::make_shared<QPromise<Json>>();
    promise->start();
    const QFuture<Json> result = promise->future();
    const quint64 serial = ++proxyConfigSerial_;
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
    if (!key.isEmpty())
        sentKey = key;
    try {
        const Json data = co_await user(QStringLiteral("/api/v1/user/proxy-config?workspaces=all"), sentKey);
        if (!data.is_null() && !data.is_object())
            throw JsonReadError("the service's proxy configuration is not an object");
        const Json& plans = field(data, "plans");
        const Json& workspaces = field(data, "workspaces");
        reduced = Json{{"plans", plans.is_null() ? Json::array() : plans},
                       {"workspaces", workspaces.is_null() ? Json::array() : workspaces}};
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Failures are never served from the cache.
        if (proxyConfig_ && proxyConfig_->serial == serial)
            proxyConfig_.reset();
        promise->setException(failure);
    } else {
        promise->addResult(reduced);
    }
    promise->finish();
}

QCoro::Task<ProxyCredentials> HttpKorvaneApi::credentials(QString membershipId) {
    const Json config = co_await proxyConfig(true);
    const std::optional<Json> plan = planFor(config, membershipId);
    if (!plan)
        throw ApiException(ApiErrorCode::validation, tr(QStringLiteral("This plan is not active on the gateway yet.")));
    if (const auto protocol = optionalText(*plan, "protocol"); protocol && protocol->toLower() != QLatin1String("http"))
        throw ApiException(ApiErrorCode::validation,
                           trf(QStringLiteral("This plan uses {protocol}, which the app can't connect to yet."),
                               {{QStringLiteral("protocol"), protocol->toUpper()}}));

    ProxyCredentials credentials;
    credentials.type = planType(*plan);
    const bool residential = credentials.type == ProductType::residential;
    credentials.host = requiredText(*plan, "host");
    credentials.port = static_cast<int>(requiredInteger(*plan, "port"));
    credentials.username = residential ? requiredText(*plan, "username") : QString();
    credentials.password = requiredText(*plan, "password");
    if (residential) {
        for (const Json& entry : objectsOf(field(*plan, "entry_points")))
            credentials.entryPoints.push_back(toEntryPoint(entry));
        const Json& targeting = field(*plan, "targeting");
        if (!targeting.is_null() && !targeting.is_object())
            wrongKind("targeting", "an object");
        const Json& sticky = field(targeting, "sticky_session");
        if (!sticky.is_null() && !sticky.is_boolean())
            wrongKind("sticky_session", "a bool");
        credentials.stickySession = sticky.is_null() || sticky.get<bool>();
    }
    co_return credentials;
}

QCoro::Task<Json> HttpKorvaneApi::geo(Query query) {
    const QString key = keyToSend(std::nullopt);
    const QString queryText = encodeQuery(query);
    const QString cacheKey = QStringLiteral("geo:asns:") + queryText;
    const std::optional<CacheEntry> cached = co_await store_.readCache(cacheKey);
    if (cached) {
        const qint64 age = cached->at.msecsTo(options_.clock());
        if (age < 24LL * 3600 * 1000)
            co_return cached->data.is_array() ? cached->data : Json::array();
    }

    std::exception_ptr failure;
    Json list;
    try {
        QString path = QStringLiteral("/api/v1/residential/geo/asns");
        if (!queryText.isEmpty())
            path += QLatin1Char('?') + queryText;
        // A bare list, without envelope, and only the one key header.
        ApiHeaders headers{{"X-Api-Key", key.toUtf8()}};
        const Json answer = co_await http_.get(path, std::move(headers));
        list = answer.is_array() ? answer : Json::array();
        co_await store_.writeCache(cacheKey, list);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return list;
    bool unauthorized = false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        unauthorized = e.code() == ApiErrorCode::unauthorized;
    } catch (...) {
    }
    if (!cached || unauthorized)
        std::rethrow_exception(failure);
    co_return cached->data.is_array() ? cached->data : Json::array();
}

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
        if (!asn || names->contains(*asn))
            continue;
        const Json& name = field(item, "name");
        names->insert(*asn, name.is_string() ? qtext(name) : QStringLiteral("AS") + QString::number(*asn));
    }
}

QCoro::Task<std::vector<IspIp>> HttpKorvaneApi::ispIps(QString membershipId) {
    const Json config = co_await proxyConfig();
    const std::optional<Json> plan = planFor(config, membershipId, "isp");
    if (!plan)
        co_return std::vector<IspIp>{};
    const std::vector<Json> proxies = objectsOf(field(*plan, "proxies"));
    const GeoCatalog* geoCatalog = co_await catalog();

    QHash<qint64, QString> names;
    QList<qint64> seen;
    QStringList countriesToAsk;
    for (const Json& proxy : proxies) {
        const std::optional<qint64> asn = numberOrNone(proxy, "asn");
        if (!asn || seen.contains(*asn))
            continue;
        seen.append(*asn);
        if (const auto known = geoCatalog->asnNames().constFind(*asn); known != geoCatalog->asnNames().constEnd()) {
            names.insert(*asn, *known);
        } else {
            const QString country = requiredText(proxy, "country").toLower();
            if (!countriesToAsk.contains(country))
                countriesToAsk.append(country);
        }
    }
    // In parallel; each answer names what is still unnamed as it arrives.
    std::vector<QCoro::Task<>> lookups;
    for (const QString& country : countriesToAsk)
        lookups.push_back(nameNetworks(country, &names));
    for (auto& lookup : lookups)
        co_await lookup;

    std::vector<IspIp> ips;
    for (const Json& proxy : proxies) {
        const std::optional<qint64> asn = numberOrNone(proxy, "asn");
        QString isp = tr(QStringLiteral("ISP proxy"));
        if (asn)
            isp = names.value(*asn, QStringLiteral("AS") + QString::number(*asn));
        ips.emplace_back(IspIp::Fields{.id = requiredText(proxy, "username"),
                                       .country = requiredText(proxy, "country").toLower(),
                                       .city = optionalText(proxy, "city"),
                                       .asn = asn,
                                       .isp = isp});
    }
    co_return numberIspIps(ips);
}

QCoro::Task<std::vector<GeoCountry>> HttpKorvaneApi::countries() {
    const GeoCatalog* geoCatalog = co_await catalog();
    co_return geoCatalog->countries();
}

QCoro::Task<std::vector<GeoRegion>> HttpKorvaneApi::regions(QString countryCode) {
    const GeoCatalog* geoCatalog = co_await catalog();
    co_return geoCatalog->regions(countryCode);
}

QCoro::Task<std::vector<GeoCity>> HttpKorvaneApi::cities(QString countryCode, std::optional<QString> region) {
    const GeoCatalog* geoCatalog = co_await catalog();
    co_return geoCatalog->cities(countryCode, region);
}

QCoro::Task<std::vector<GeoSearchResult>> HttpKorvaneApi::searchGeo(QString query) {
    const GeoCatalog* geoCatalog = co_await catalog();
    co_return geoCatalog->search(query);
}

} // namespace korvane
