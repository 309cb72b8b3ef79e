/*
 * Builds the account, plan, target, settings and connection values, and converts several of them
 * from and to JSON. Reading goes through the typed helpers in the unnamed namespace, which throw
 * JsonReadError with the key at fault. The user, workspace and settings readers put the record's
 * name in front of that message and throw again, while the target reader turns it into no target.
 * The copyWith and withExit methods leave their object alone and return a new value.
 */
#include "app/data/models.h"

#include <cmath>
#include <limits>

namespace korvane {

namespace {

// Absent keys read like null.
const Json& field(const Json& object, const char* key) {
    // Static, so that the reference returned for an absent key stays valid after the call. A found
    // value is a reference into object and lives only as long as object does. find on a value that
    // is not an object also ends here, as null.
    static const Json null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

QString fromUtf8(const Json& value) {
    // get_ref throws the JSON library's own exception on a value that is not a string, which the
    // JsonReadError handlers below would not catch. Callers therefore test is_string first.
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// Being noreturn, it lets a reader use the value right after its type check without an else
// branch. For key "seq" the message reads: "seq" is not a number.
[[noreturn]] void wrongType(const char* key, const char* expected) {
    throw JsonReadError(std::string("\"") + key + "\" is not " + expected);
}

// Absent and null both give none, but a value of another type throws instead of passing for a
// missing one.
std::optional<QString> optionalText(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_string()) {
        wrongType(key, "text");
    }
    return fromUtf8(value);
}

QString text(const Json& object, const char* key) {
    const Json& value = field(object, key);
    // An absent key arrives as null and fails this test, which is what makes the text required. An
    // empty string passes.
    if (!value.is_string()) {
        wrongType(key, "text");
    }
    return fromUtf8(value);
}

// A number truncated toward zero; one that does not fit T is as wrong as a
// value of another type, rather than undefined.
template <typename T>
std::optional<T> optionalInteger(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (value.is_null()) {
        return std::nullopt;
    }
    // Tested apart from the range so that the message tells a wrong type from a number too large.
    // Read as an int, 3.9 gives 3, while 2147483648 gets as far as the range error.
    if (!value.is_number()) {
        wrongType(key, "a number");
    }
    const std::optional<T> n = fittingInteger<T>(value);
    if (!n) {
        wrongType(key, "a number in range");
    }
    return n;
}

template <typename T>
T integer(const Json& object, const char* key) {
    const auto n = optionalInteger<T>(object, key);
    // Only an absent or null value gets here as none; wrong types and numbers out of range have
    // already thrown.
    if (!n) {
        wrongType(key, "a number");
    }
    return *n;
}

std::optional<double> optionalReal(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_number()) {
        wrongType(key, "a number");
    }
    // Integers are accepted too and converted, so a stored 5 reads as 5.0.
    return value.get<double>();
}

bool flag(const Json& object, const char* key) {
    const Json& value = field(object, key);
    // Only absence and null mean false. A stored 0 or "true" throws.
    if (value.is_null()) {
        return false;
    }
    if (!value.is_boolean()) {
        wrongType(key, "a bool");
    }
    return value.get<bool>();
}

Json jsonText(const QString& value) {
    return value.toStdString();
}

// None is written as null, which the optional readers take the same way as an absent key.
Json jsonText(const std::optional<QString>& value) {
    return value ? jsonText(*value) : Json();
}

// A part object, or null, of a stored residential target.
const Json* part(const Json& target, const char* key) {
    const Json& value = field(target, key);
    if (value.is_null()) {
        return nullptr;
    }
    if (!value.is_object()) {
        wrongType(key, "an object");
    }
    // Points into target, so the result must not outlive the JSON it was read from.
    return &value;
}

// The four parts are read independently, and a target with none of them is valid. A part that is
// present must be complete: a country without a name throws and so fails the whole target.
ResidentialTarget residentialFromJson(const Json& object) {
    std::optional<GeoCountry> country;
    std::optional<GeoRegion> region;
    std::optional<GeoCity> city;
    std::optional<GeoAsn> asn;
    if (const Json* p = part(object, "country")) {
        country.emplace(text(*p, "code"), text(*p, "name"));
    }
    if (const Json* p = part(object, "region")) {
        region.emplace(text(*p, "slug"), text(*p, "name"));
    }
    if (const Json* p = part(object, "city")) {
        city.emplace(text(*p, "slug"), text(*p, "name"), optionalText(*p, "regionSlug"));
    }
    if (const Json* p = part(object, "asn")) {
        asn.emplace(integer<qint64>(*p, "asn"), text(*p, "name"));
    }
    return {std::move(country), std::move(region), std::move(city), std::move(asn)};
}

IspTarget ispFromJson(const Json& object) {
    const Json& ip = field(object, "ip");
    // Unlike the parts of a residential target, ip is required: null or absent fails here.
    if (!ip.is_object()) {
        wrongType("ip", "an object");
    }
    // Without seq and seqOf both become 1, and IspIp::label then shows the provider without a
    // number.
    return IspTarget(IspIp({
        .id = text(ip, "id"),
        .country = text(ip, "country"),
        .city = optionalText(ip, "city"),
        .asn = optionalInteger<qint64>(ip, "asn"),
        .isp = text(ip, "isp"),
        .seq = optionalInteger<int>(ip, "seq").value_or(1),
        .seqOf = optionalInteger<int>(ip, "seqOf").value_or(1),
    }));
}

} // namespace

QString sessionModeName(SessionMode mode) {
    // With no default branch, compilers can warn when a mode is added but not named here. The
    // return below the switch serves only values outside the enumerators.
    switch (mode) {
    case SessionMode::sticky:
        return QStringLiteral("sticky");
    case SessionMode::rotating:
        return QStringLiteral("rotating");
    }
    return {};
}

std::optional<SessionMode> sessionModeFromName(const QString& name) {
    // Compares with the names sessionModeName writes, so each spelling exists once. A new mode
    // must also join this list, or its stored name will not be read back. The match is
    // case-sensitive.
    for (const SessionMode mode : {SessionMode::sticky, SessionMode::rotating}) {
        if (name == sessionModeName(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

bool isUsable(MembershipStatus status) {
    return status == MembershipStatus::active || status == MembershipStatus::expiring;
}

QStringList defaultBypassList() {
    return {QStringLiteral("localhost"),     QStringLiteral("127.0.0.1"),     QStringLiteral("*.local"),
            QStringLiteral("10.0.0.0/8"),    QStringLiteral("172.16.0.0/12"), QStringLiteral("192.168.0.0/16"),
            QStringLiteral("169.254.0.0/16")};
}

// ---------------------------------------------------------------- account

User::User(Fields fields) : f_(std::move(fields)) {}

// Only id and email are required; a missing currency reads as USD. The handler adds the record's
// name, giving for example: user record: "email" is not text.
User User::fromJson(const Json& object) {
    if (!object.is_object()) {
        throw JsonReadError("user record is not an object");
    }
    try {
        return User({
            .id = text(object, "id"),
            .email = text(object, "email"),
            .name = optionalText(object, "name"),
            .username = optionalText(object, "username"),
            .walletBalance = optionalReal(object, "walletBalance"),
            .currency = optionalText(object, "currency").value_or(QStringLiteral("USD")),
        });
    } catch (const JsonReadError& e) {
        throw JsonReadError(std::string("user record: ") + e.what());
    }
}

Json User::toJson() const {
    Json out = Json::object();
    out["id"] = jsonText(f_.id);
    out["email"] = jsonText(f_.email);
    out["name"] = jsonText(f_.name);
    out["username"] = jsonText(f_.username);
    // Both branches must be Json for the conditional to compile; the empty one is null.
    out["walletBalance"] = f_.walletBalance ? Json(*f_.walletBalance) : Json();
    out["currency"] = jsonText(f_.currency);
    return out;
}

Session::Session(User user, QString apiKey, QDateTime createdAt)
    : user_(std::move(user)), apiKey_(std::move(apiKey)), createdAt_(std::move(createdAt)) {}

// Replaces only the user; the key and the creation time carry over, so the copy counts as created
// when the original was.
Session Session::copyWith(User user) const {
    return {std::move(user), apiKey_, createdAt_};
}

Workspace::Workspace(QString id, QString name, QString role, bool personal)
    : id_(std::move(id)), name_(std::move(name)), role_(std::move(role)), personal_(personal) {}

// Has two ways to fail. A value that is not an object, or lacks a text id or name, gives none, so
// a caller can skip it; a role of the wrong type throws. A personal that is not a bool counts as
// false without an error.
std::optional<Workspace> Workspace::fromJson(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const Json& id = field(value, "id");
    const Json& name = field(value, "name");
    if (!id.is_string() || !name.is_string()) {
        return std::nullopt;
    }
    std::optional<QString> role;
    try {
        role = optionalText(value, "role");
    } catch (const JsonReadError& e) {
        throw JsonReadError(std::string("workspace: ") + e.what());
    }
    const Json& personal = field(value, "personal");
    // With no stored role the workspace gets "viewer", which MembershipBase::canManage refuses
    // unless the workspace is personal.
    return Workspace(fromUtf8(id), fromUtf8(name), role.value_or(QStringLiteral("viewer")),
                     personal.is_boolean() && personal.get<bool>());
}

// ---------------------------------------------------------------- plans

MembershipBase::MembershipBase(Fields fields) : f_(std::move(fields)) {}

// The workspace is added only when it is shared: plan "Basic" in workspace "Team" shows as "Basic
// (Team)", and as plain "Basic" when personal.
QString MembershipBase::displayName() const {
    if (!f_.workspace || f_.workspace->personal()) {
        return f_.name;
    }
    return f_.name + QStringLiteral(" (") + f_.workspace->name() + QLatin1Char(')');
}

bool MembershipBase::canManage() const {
    // The role counts only in a shared workspace. There it must be exactly "owner" or "admin"; any
    // other text, including another case, is refused.
    if (!f_.workspace || f_.workspace->personal()) {
        return true;
    }
    const QString& role = f_.workspace->role();
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}

ResidentialMembership::ResidentialMembership(Fields fields, ResidentialPool pool, std::optional<Traffic> traffic)
    : MembershipBase(std::move(fields)), pool_(pool), traffic_(traffic) {}

IspMembership::IspMembership(Fields fields, int proxyCount, QStringList countries)
    : MembershipBase(std::move(fields)), proxyCount_(proxyCount), countries_(std::move(countries)) {}

const MembershipBase& Membership::base() const {
    // The explicit return type is needed: without it the lambda would return each kind by value,
    // and std::visit does not accept differing return types. The reference points into this
    // membership and is valid only while that lives and keeps its kind.
    return std::visit([](const auto& kind) -> const MembershipBase& { return kind; }, kind_);
}

ProductType Membership::type() const {
    // Whatever is not residential is reported as isp, so a third kind would need its own branch
    // here.
    return residential() ? ProductType::residential : ProductType::isp;
}

// ---------------------------------------------------------------- targets

IspIp::IspIp(Fields fields) : f_(std::move(fields)) {}

QString IspIp::label() const {
    // The number appears only when there are at least two to tell apart: seq 2 of seqOf 3 gives
    // the provider's name and " #2", while seqOf 1 gives the name alone.
    if (f_.seqOf < 2) {
        return f_.isp;
    }
    return f_.isp + QStringLiteral(" #") + QString::number(f_.seq);
}

ResidentialTarget::ResidentialTarget(std::optional<GeoCountry> country, std::optional<GeoRegion> region,
                                     std::optional<GeoCity> city, std::optional<GeoAsn> asn)
    : country_(std::move(country)), region_(std::move(region)), city_(std::move(city)), asn_(std::move(asn)) {}

const ResidentialTarget& ResidentialTarget::empty() {
    // Built on first use and kept until the program ends, so callers may hold the reference.
    static const ResidentialTarget target;
    return target;
}

// A part set in changes replaces the old one, an unset one is kept, and the country always carries
// over. Parts are not linked: changing only the region leaves the old city, with its regionSlug,
// in place.
ResidentialTarget ResidentialTarget::copyWith(const Changes& changes) const {
    return {country_, changes.region ? *changes.region : region_, changes.city ? *changes.city : city_,
            changes.asn ? *changes.asn : asn_};
}

Json ResidentialTarget::toJson() const {
    Json out = Json::object();
    // Target::fromJson picks the reader by this text, so the two must match. Missing parts are
    // left out altogether, which part() reads like null.
    out["kind"] = "residential";
    if (country_) {
        // The JSON library turns a list made up of pairs that start with a string into an object,
        // so this gives an object with code and name, not an array.
        out["country"] = {{"code", jsonText(country_->code())}, {"name", jsonText(country_->name())}};
    }
    if (region_) {
        out["region"] = {{"slug", jsonText(region_->slug())}, {"name", jsonText(region_->name())}};
    }
    if (city_) {
        out["city"] = {{"slug", jsonText(city_->slug())},
                       {"name", jsonText(city_->name())},
                       {"regionSlug", jsonText(city_->regionSlug())}};
    }
    if (asn_) {
        out["asn"] = {{"asn", asn_->asn()}, {"name", jsonText(asn_->name())}};
    }
    return out;
}

Json IspTarget::toJson() const {
    Json ip = Json::object();
    ip["id"] = jsonText(ip_.id());
    ip["country"] = jsonText(ip_.country());
    ip["city"] = jsonText(ip_.city());
    ip["asn"] = ip_.asn() ? Json(*ip_.asn()) : Json();
    ip["isp"] = jsonText(ip_.isp());
    ip["seq"] = ip_.seq();
    ip["seqOf"] = ip_.seqOf();
    Json out = Json::object();
    out["kind"] = "isp";
    // The fields sit one level down, under "ip", where ispFromJson looks for them. A missing city
    // or asn is written as null, not left out.
    out["ip"] = std::move(ip);
    return out;
}

std::optional<Target> Target::fromJson(const Json& object) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    // An absent kind, or one that is not text, compares unequal to both names and ends as none
    // without throwing.
    const Json& kind = field(object, "kind");
    try {
        if (kind == "residential") {
            return residentialFromJson(object);
        }
        if (kind == "isp") {
            return ispFromJson(object);
        }
    } catch (const JsonReadError&) {
        // An unreadable stored target is simply not there.
    }
    return std::nullopt;
}

Json Target::toJson() const {
    // Each kind writes its own "kind" text, so no tag is added here.
    return std::visit([](const auto& kind) { return kind.toJson(); }, kind_);
}

// ---------------------------------------------------------------- settings

ProxySettings::ProxySettings(Fields fields) : f_(std::move(fields)) {}

const ProxySettings& ProxySettings::defaults() {
    // Holds what an empty Fields starts with. The fallbacks in fromJson are set separately, so a
    // changed default may have to be changed in both places.
    static const ProxySettings settings(Fields{});
    return settings;
}

ProxySettings ProxySettings::fromJson(const Json& object) {
    if (!object.is_object()) {
        throw JsonReadError("settings record is not an object");
    }
    try {
        const Json& mode = field(object, "sessionMode");
        const Json& bypass = field(object, "bypassList");
        QStringList bypassList;
        // Only an absent or null list brings in the defaults. A stored empty array stays empty, so
        // a list the user has cleared is not filled again on the next read.
        if (bypass.is_null()) {
            bypassList = defaultBypassList();
        } else if (!bypass.is_array()) {
            wrongType("bypassList", "an array");
        } else {
            for (const Json& rule : bypass) {
                // One rule that is not text fails the whole record; rules are not skipped one by
                // one.
                if (!rule.is_string()) {
                    wrongType("bypassList", "an array of text");
                }
                bypassList.append(fromUtf8(rule));
            }
        }
        // The session mode is the lenient field: a missing, unknown or non-text mode becomes
        // sticky. The other fields fall back only when absent or null, such as ttlSeconds to 600,
        // and throw on a wrong type.
        return ProxySettings({
            .sessionMode =
                (mode.is_string() ? sessionModeFromName(fromUtf8(mode)) : std::nullopt).value_or(SessionMode::sticky),
            .ttlSeconds = optionalInteger<int>(object, "ttlSeconds").value_or(600),
            .strict = flag(object, "strict"),
            .autoConnect = flag(object, "autoConnect"),
            .dataUseAccepted = flag(object, "dataUseAccepted"),
            .language = optionalText(object, "language"),
            .entryPoint = optionalText(object, "entryPoint"),
            .bypassList = std::move(bypassList),
        });
    } catch (const JsonReadError& e) {
        throw JsonReadError(std::string("settings record: ") + e.what());
    }
}

Json ProxySettings::toJson() const {
    // Must start as an array: a plain Json is null, so an empty list would be written as null and
    // read back as the default rules.
    Json bypass = Json::array();
    for (const QString& rule : f_.bypassList) {
        bypass.push_back(jsonText(rule));
    }
    Json out = Json::object();
    out["sessionMode"] = jsonText(sessionModeName(f_.sessionMode));
    out["ttlSeconds"] = f_.ttlSeconds;
    out["strict"] = f_.strict;
    out["autoConnect"] = f_.autoConnect;
    out["dataUseAccepted"] = f_.dataUseAccepted;
    out["language"] = jsonText(f_.language);
    out["entryPoint"] = jsonText(f_.entryPoint);
    out["bypassList"] = std::move(bypass);
    return out;
}

// Fields unset in changes keep their value. The entry point is always carried over and cannot be
// changed through this call.
ProxySettings ProxySettings::copyWith(const Changes& changes) const {
    return ProxySettings({
        .sessionMode = changes.sessionMode.value_or(f_.sessionMode),
        .ttlSeconds = changes.ttlSeconds.value_or(f_.ttlSeconds),
        .strict = changes.strict.value_or(f_.strict),
        .autoConnect = changes.autoConnect.value_or(f_.autoConnect),
        .dataUseAccepted = changes.dataUseAccepted.value_or(f_.dataUseAccepted),
        .language = changes.language ? *changes.language : f_.language,
        .entryPoint = f_.entryPoint,
        .bypassList = changes.bypassList.value_or(f_.bypassList),
    });
}

// ---------------------------------------------------------------- connection

ProxyConnection::ProxyConnection(Fields fields) : f_(std::move(fields)) {}

const ProxyConnection& ProxyConnection::disconnected() {
    static const ProxyConnection connection(Fields{});
    return connection;
}

// Start time, exit address and exit country are not set at this stage; connected() takes them.
ProxyConnection ProxyConnection::connecting(QString membershipId, Target target) {
    return ProxyConnection({
        .status = ConnectionStatus::connecting,
        .membershipId = std::move(membershipId),
        .target = std::move(target),
    });
}

ProxyConnection ProxyConnection::connected(QString membershipId, Target target, QDateTime since, QString exitIp,
                                           QString exitCountry) {
    return ProxyConnection({
        .status = ConnectionStatus::connected,
        .membershipId = std::move(membershipId),
        .target = std::move(target),
        .since = std::move(since),
        .exitIp = std::move(exitIp),
        .exitCountry = std::move(exitCountry),
    });
}

ProxyConnection ProxyConnection::failed(QString message) {
    // Keeps neither the membership nor the target, so a caller that wants to retry must remember
    // them itself.
    return ProxyConnection({.status = ConnectionStatus::error, .message = std::move(message)});
}

// The two arguments treat none differently: it clears the exit address but keeps the known
// country. With country "DE" stored, withExit(none, none) gives no address and still "DE". Status,
// target and start time stay as they were.
ProxyConnection ProxyConnection::withExit(std::optional<QString> ip, std::optional<QString> country) const {
    Fields next = f_;
    next.exitIp = std::move(ip);
    if (country) {
        next.exitCountry = std::move(country);
    }
    return ProxyConnection(std::move(next));
}

} // namespace korvane
