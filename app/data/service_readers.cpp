/*
 * Turns the service's JSON answers into the app's model objects and throws JsonReadError where a
 * value that must be present or of one kind is not. Members are looked up through field(), which
 * gives null for whatever is absent, so lookups can be chained without testing each level.
 * readMemberships joins three answers by membership id: the memberships, the usage entries and the
 * configured plans; toMembership then builds one model from the joined parts. readCredentials
 * needs only a single plan object, such as planFor returns.
 */
#include "app/data/service_readers.h"

#include "app/data/iso_time.h"

#include <algorithm>
#include <map>

namespace korvane::service {

namespace {

// field() returns a reference, so the null it gives for an absent member must outlive the call.
// One static constant serves them all.
const Json& nullJson() {
    static const Json null;
    return null;
}

} // namespace

// ------------------------------------------------------------ JSON access

// The member, or null when absent or when `object` is not an object.
const Json& field(const Json& object, const char* key) {
    if (!object.is_object()) {
        return nullJson();
    }
    // The result refers into `object` itself, so it may be used only while that object lives and
    // stays unchanged.
    const auto it = object.find(key);
    return it == object.end() ? nullJson() : *it;
}

// wrongKind("port", "a number") reports: the service's "port" is not a number. As it never
// returns, callers go on after their check as if the value had the right kind.
[[noreturn]] void wrongKind(const char* key, const char* kind) {
    throw JsonReadError(std::string("the service's \"") + key + "\" is not " + kind);
}

// Expects a string. Callers test is_string() first, so that a wrong kind is reported through
// wrongKind with the key's name or handled in their own way.
QString qtext(const Json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// Text, or none when absent or null; another kind is a type failure.
std::optional<QString> optionalText(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (value.is_null()) {
        return std::nullopt;
    }
    if (!value.is_string()) {
        wrongKind(key, "text");
    }
    return qtext(value);
}

// Absent and null fail here too, because field() gives null for both and null is not a string. An
// empty string passes.
QString requiredText(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (!value.is_string()) {
        wrongKind(key, "text");
    }
    return qtext(value);
}

namespace {

// A number as an integer, fractions cut off; one that no qint64 holds is
// as wrong as another kind.
qint64 requiredInteger(const Json& object, const char* key) {
    const auto n = fittingInteger<qint64>(field(object, key));
    if (!n) {
        wrongKind(key, "a number");
    }
    return *n;
}

} // namespace

// The same conversion as requiredInteger, but the caller gets none and decides what that means,
// where requiredInteger throws.
std::optional<qint64> numberOrNone(const Json& object, const char* key) {
    return fittingInteger<qint64>(field(object, key));
}

namespace {

// A non-empty text, or none for anything else.
std::optional<QString> nonEmptyText(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return qtext(value);
}

} // namespace

// The comparison is exact and minds case. An absent member or another kind is simply false, so
// this can be asked of unchecked input.
bool hasText(const Json& object, const char* key, const char* text) {
    const Json& value = field(object, key);
    return value.is_string() && value.get_ref<const std::string&>() == text;
}

// _list: the objects of a list; nothing for anything else.
std::vector<Json> objectsOf(const Json& value) {
    // The objects are copies and stay valid without the source. Other items are dropped silently:
    // [{"a":1}, 3, null] gives one object.
    std::vector<Json> objects;
    if (!value.is_array()) {
        return objects;
    }
    for (const Json& item : value) {
        if (item.is_object()) {
            objects.push_back(item);
        }
    }
    return objects;
}

// How the service sent an error, as text.
QString textForm(const Json& value) {
    // Text is returned without JSON quotes, while anything else is shown as its JSON, so an object
    // keeps its details.
    return value.is_string() ? qtext(value) : QString::fromStdString(value.dump());
}

// ------------------------------------------------------------ readers

User readUser(const Json& data) {
    if (!data.is_object()) {
        throw JsonReadError("the service's user is not an object");
    }
    // The id may come as text or as an integer, and 42 and "42" must give the same user id.
    const Json& id = field(data, "user_id");
    QString userId;
    if (id.is_string()) {
        userId = qtext(id);
    } else if (const auto number = fittingInteger<qint64>(id); number && id.is_number_integer()) {
        userId = QString::number(*number);
    } else {
        // A fraction gets here because of the is_number_integer() test; without it 7.5 would be
        // cut to 7 and name another user. Integers beyond qint64 also keep their JSON form.
        userId = QString::fromStdString(id.dump());
    }

    // Only non-empty parts are joined, so a null last name leaves no stray space. If nothing
    // remains after trimming, the username stands in, and that may be none as well.
    QStringList parts;
    for (const char* key : {"first_name", "last_name"}) {
        if (auto part = nonEmptyText(data, key)) {
            parts.append(*part);
        }
    }
    const std::optional<QString> username = optionalText(data, "username");
    std::optional<QString> name = parts.join(QLatin1Char(' ')).trimmed();
    if (name->isEmpty()) {
        name = username;
    }

    // An absent balance stays unknown and does not become 0. A balance sent as text, such as
    // "12.5", is refused.
    const Json& balance = field(data, "wallet_balance");
    if (!balance.is_null() && !balance.is_number()) {
        wrongKind("wallet_balance", "a number");
    }

    return User(User::Fields{
        .id = userId,
        .email = optionalText(data, "email").value_or(QString()),
        .name = name,
        .username = username,
        .walletBalance = balance.is_number() ? std::optional<double>(balance.get<double>()) : std::nullopt,
        .currency = optionalText(data, "currency").value_or(QStringLiteral("USD")),
    });
}

namespace {

// _date: an ISO-8601 text as local time; none for anything else.
std::optional<QDateTime> date(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return parseIsoTime(qtext(value));
}

// A plan is ISP when its "type" says so and residential otherwise, both
// for listing it and for connecting to it.
ProductType planType(const Json& plan) {
    return hasText(plan, "type", "isp") ? ProductType::isp : ProductType::residential;
}

// Evidence is tried from strongest to weakest: the plan, the service name, a pool, then the
// category's prefix. None makes toMembership leave the membership out.
std::optional<ProductType> productType(const Json& m, const Json* plan) {
    if (plan) {
        return planType(*plan);
    }
    // Must come before the category test, or a category beginning with "residential" would list
    // this service as a residential membership.
    if (hasText(m, "service", "static-residential-proxies")) {
        return std::nullopt;
    }
    if (!field(m, "pool").is_null()) {
        return ProductType::residential;
    }
    // Only the beginning counts and case is ignored, so "Residential Plus" is residential. A
    // category of another kind than text throws.
    const QString category = optionalText(m, "category").value_or(QString());
    if (category.startsWith(QLatin1String("residential"), Qt::CaseInsensitive)) {
        return ProductType::residential;
    }
    if (category.startsWith(QLatin1String("isp"), Qt::CaseInsensitive)) {
        return ProductType::isp;
    }
    return std::nullopt;
}

// The order sets the priority: expired wins over a missing plan, and a missing plan wins over
// every sign of a coming end.
MembershipStatus statusOf(const Json& m, bool hasPlan, bool expired, const QDateTime& expiresAt, const QDateTime& now) {
    if (expired) {
        return MembershipStatus::expired;
    }
    if (!hasPlan) {
        return MembershipStatus::suspended;
    }
    // 72 hours are 259200 seconds. Without a renewal date, 71 hours left is expiring and exactly
    // 72 is not; with a renewal date, nearness alone does not count.
    constexpr qint64 soonSeconds = 72 * 3600;
    if (!field(m, "canceled_at").is_null() || hasText(m, "color", "warning") ||
        (field(m, "renews_at").is_null() && now.secsTo(expiresAt) < soonSeconds)) {
        return MembershipStatus::expiring;
    }
    return MembershipStatus::active;
}

// Needs a numeric quota and at least one of used and remaining. Anything less leaves the traffic
// unknown.
std::optional<Traffic> residentialTraffic(const Json* usage) {
    if (!usage) {
        return std::nullopt;
    }
    const Json& quota = field(*usage, "quota_bytes");
    const Json& used = field(*usage, "used_bytes");
    const Json& remaining = field(*usage, "remaining_bytes");
    if (!quota.is_number() || (!used.is_number() && !remaining.is_number())) {
        return std::nullopt;
    }
    // Numbers that no qint64 holds leave the traffic unknown.
    const auto total = fittingInteger<qint64>(quota);
    if (!total) {
        return std::nullopt;
    }
    // A sent remainder is preferred to one worked out here. If it does not fit a qint64 the result
    // is none, with no second try through used_bytes.
    if (remaining.is_number()) {
        const auto left = fittingInteger<qint64>(remaining);
        return left ? std::optional<Traffic>(Traffic(*total, *left)) : std::nullopt;
    }
    const auto spent = fittingInteger<qint64>(used);
    qint64 left = 0;
    // Quota 1000 and used 300 leave 700. The builtin reports overflow, for instance from a huge
    // quota and a negative use, where plain signed subtraction would be undefined.
    if (!spent || __builtin_sub_overflow(*total, *spent, &left)) {
        return std::nullopt;
    }
    return Traffic(*total, left);
}

// Null and unknown names count as the full pool, so a membership without a pool still gets one.
ResidentialPool poolOf(const Json& value) {
    if (value == "country") {
        return ResidentialPool::country;
    }
    if (value == "non-geo") {
        return ResidentialPool::nonGeo;
    }
    return ResidentialPool::full;
}

// `plan` and `usage` are null when the membership has none. A none result skips this membership,
// whereas an exception ends the whole readMemberships call.
std::optional<Membership> toMembership(const QString& id, const Json& m, const Json* plan, const Json* usage,
                                       const QString& baseUrl, const QDateTime& now) {
    if (!m.is_object()) {
        throw JsonReadError("a membership of the service is not an object");
    }
    const std::optional<ProductType> type = productType(m, plan);
    if (!type) {
        return std::nullopt;
    }

    // A missing or unreadable date becomes `now`, and since now > now is false, such a membership
    // counts as expired.
    const QDateTime expiresAt = date(field(m, "expires_at")).value_or(now);
    const bool expired = !(expiresAt > now);
    // The first non-empty candidate wins: the membership's product, the plan's product, the
    // membership's name. The id remains when all are missing.
    QString name = id;
    for (const auto& candidate :
         {nonEmptyText(m, "product"), plan ? nonEmptyText(*plan, "product") : std::nullopt, nonEmptyText(m, "name")}) {
        if (candidate) {
            name = *candidate;
            break;
        }
    }
    // The plan's workspace is used only when the membership's own is absent or null.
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

    // The category alone can make a membership ISP. Without a plan there are then no proxies, so
    // the count is 0 and the countries are empty.
    if (*type == ProductType::isp) {
        const std::vector<Json> proxies =
            plan && hasText(*plan, "type", "isp") ? objectsOf(field(*plan, "proxies")) : std::vector<Json>{};
        QStringList countries;
        for (const Json& proxy : proxies) {
            // Lower case makes duplicates match: US, us and DE give three proxies but the
            // countries us and de, in order of first appearance. A proxy without a country text
            // throws.
            const QString country = requiredText(proxy, "country").toLower();
            if (!countries.contains(country)) {
                countries.append(country);
            }
        }
        return Membership(IspMembership(std::move(fields), static_cast<int>(proxies.size()), countries));
    }
    // The plan lends its pool only if its type is literally "residential". A plan that planType
    // merely counts as residential does not, and poolOf then gives the full pool.
    const Json& ownPool = field(m, "pool");
    const Json& pool = !ownPool.is_null()                              ? ownPool
                       : plan && hasText(*plan, "type", "residential") ? field(*plan, "pool")
                                                                       : nullJson();
    return Membership(ResidentialMembership(std::move(fields), poolOf(pool), residentialTraffic(usage)));
}

EntryPoint toEntryPoint(const Json& object) {
    return EntryPoint{requiredText(object, "key"), requiredText(object, "host")};
}

} // namespace

// The first plan object whose "hash" is the id (and whose "type" is `type`, if given).
std::optional<Json> planFor(const Json& config, const QString& id, const char* type) {
    // Converted once and kept in a variable, since every comparison in the loop uses its
    // characters.
    const std::string hash = id.toStdString();
    for (const Json& plan : objectsOf(field(config, "plans"))) {
        if (hasText(plan, "hash", hash.c_str()) && (!type || hasText(plan, "type", type))) {
            return plan;
        }
    }
    return std::nullopt;
}

MembershipCatalog readMemberships(const Json& data, const Json& usage, const Json& config, const QString& baseUrl,
                                  const QDateTime& now) {
    // Null usage is accepted and just leaves the traffic unknown.
    if (!usage.is_null() && !usage.is_object()) {
        throw JsonReadError("the service's usage is not an object");
    }
    // A later entry with the same id replaces the earlier one, and an entry without a text id
    // throws. The plans below follow the same rules.
    std::map<QString, Json> usageById;
    for (const Json& entry : objectsOf(field(usage, "memberships"))) {
        usageById[requiredText(entry, "id")] = entry;
    }
    std::map<QString, Json> planById;
    for (const Json& plan : objectsOf(field(config, "plans"))) {
        planById[requiredText(plan, "hash")] = plan;
    }

    MembershipCatalog catalog;
    if (data.is_object()) {
        // The member's key is the membership id. toMembership gets pointers into the two maps,
        // which therefore must not change during the loop.
        for (const auto& [id, m] : data.items()) {
            const QString membershipId = QString::fromStdString(id);
            const auto plan = planById.find(membershipId);
            const auto use = usageById.find(membershipId);
            if (auto membership = toMembership(membershipId, m, plan == planById.end() ? nullptr : &plan->second,
                                               use == usageById.end() ? nullptr : &use->second, baseUrl, now)) {
                catalog.memberships.push_back(std::move(*membership));
            }
        }
    }

    std::vector<Workspace>& workspaces = catalog.workspaces;
    // Keeps one workspace per id. With `replace` the newer one takes over the old position;
    // without it the one already there stays.
    const auto keep = [&workspaces](const Workspace& workspace, bool replace) {
        const auto same = std::find_if(workspaces.begin(), workspaces.end(),
                                       [&workspace](const Workspace& w) { return w.id() == workspace.id(); });
        if (same == workspaces.end()) {
            workspaces.push_back(workspace);
        } else if (replace) {
            *same = workspace;
        }
    };
    for (const Json& item : objectsOf(field(config, "workspaces"))) {
        if (auto workspace = Workspace::fromJson(item)) {
            keep(*workspace, true);
        }
    }
    // Runs after the configured workspaces and without replacing, so memberships only add those
    // that the configuration lacks.
    for (const Membership& membership : catalog.memberships) {
        if (membership.workspace()) {
            keep(*membership.workspace(), false);
        }
    }
    // Personal workspaces come first, then names without regard to case. Equal names keep the
    // order in which they were collected.
    std::stable_sort(workspaces.begin(), workspaces.end(), [](const Workspace& a, const Workspace& b) {
        if (a.personal() != b.personal()) {
            return a.personal();
        }
        return a.name().toLower() < b.name().toLower();
    });
    return catalog;
}

ProxyCredentials readCredentials(const Json& plan) {
    ProxyCredentials credentials;
    // The type decides what is read below: username, entry points and targeting belong to
    // residential plans, and an ISP plan gets an empty username.
    credentials.type = planType(plan);
    const bool residential = credentials.type == ProductType::residential;
    credentials.host = requiredText(plan, "host");
    // Checked before narrowing: 4294975376 must not become 8080.
    const qint64 port = requiredInteger(plan, "port");
    if (port < 1 || port > 65535) {
        wrongKind("port", "a port number");
    }
    credentials.port = static_cast<int>(port);
    credentials.username = residential ? requiredText(plan, "username") : QString();
    credentials.password = requiredText(plan, "password");
    if (residential) {
        for (const Json& entry : objectsOf(field(plan, "entry_points"))) {
            credentials.entryPoints.push_back(toEntryPoint(entry));
        }
        // Absent targeting is allowed: field() on null gives null again, so the sticky_session
        // lookup needs no separate case.
        const Json& targeting = field(plan, "targeting");
        if (!targeting.is_null() && !targeting.is_object()) {
            wrongKind("targeting", "an object");
        }
        const Json& sticky = field(targeting, "sticky_session");
        if (!sticky.is_null() && !sticky.is_boolean()) {
            wrongKind("sticky_session", "a bool");
        }
        // Sticky sessions are on unless the service explicitly says false.
        credentials.stickySession = sticky.is_null() || sticky.get<bool>();
    }
    return credentials;
}

} // namespace korvane::service
