/*
 * Keeps the session, settings, active membership, targets, proxy backup and cached answers between
 * runs. The API key goes to the secure store and the rest to the preferences, mostly as JSON text
 * through json() and setJson(). Readers check the shape of what they find and fall back to none,
 * an empty list or defaults when it does not fit. A session is split over both stores and exists
 * only while both halves can be read.
 */
#include "app/data/store.h"

#include "app/data/iso_time.h"
#include "platform/app_support.h"
#include "platform/prefs_store.h"
#include "platform/secure_store.h"

namespace korvane {
namespace {

// These strings are the names under which values already lie on disk, so changing one makes the
// stored value unreachable. "apiKey" names an entry of the secure store, the others belong to the
// preferences. The cache prefix keeps cache keys apart from the fixed ones.
const std::string apiKeyEntry = "apiKey";
const std::string sessionKey = "session";
const std::string settingsKey = "settings";
const std::string activeMembershipKey = "activeMembership";
const std::string targetsKey = "targets";
const std::string recentTargetsKey = "recentTargets";
const std::string proxyBackupKey = "systemProxyBackup";
const std::string cachePrefix = "cache:";

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The session of a stored record and key; throws for any broken rule.
Session sessionFrom(const Json& record, const QString& apiKey) {
    const auto user = record.find("user");
    if (user == record.end() || !user->is_object()) {
        throw JsonReadError("session without a user object");
    }
    // A missing, null or unreadable time falls back to the current one and the session survives. A
    // value that is not text throws, and readSession then reports no session.
    QDateTime createdAt = QDateTime::currentDateTime();
    if (const auto created = record.find("createdAt"); created != record.end() && !created->is_null()) {
        if (const auto parsed = parseIsoTime(fromUtf8(created->get<std::string>()))) {
            createdAt = *parsed;
        }
    }
    return Session(User::fromJson(*user), apiKey, createdAt);
}

} // namespace

PersistentStore::PersistentStore() : PersistentStore(platform::applicationSupportFolder()) {}

// Both stores are separate files in the same folder, and the default constructor passes the
// application support folder.
PersistentStore::PersistentStore(const std::filesystem::path& folder)
    : preferences_(std::make_unique<platform::PreferencesStore>(folder / platform::PreferencesStore::fileName)),
      secure_(std::make_unique<platform::SecureStore>(folder / platform::SecureStore::fileName,
                                                      platform::userDataProtection())) {}

PersistentStore::~PersistentStore() = default;

// Absent and unparsable text both give none, so a caller that must tell them apart has to ask
// preferences_ directly. A stored JSON null is a value, not none.
std::optional<Json> PersistentStore::json(const std::string& key) const {
    const auto text = preferences_->get(key);
    if (!text) {
        return std::nullopt;
    }
    Json value = parseJson(*text);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

// None removes the key, while a Json null is written as the text null.
void PersistentStore::setJson(const std::string& key, const std::optional<Json>& value) const {
    if (!value) {
        preferences_->remove(key);
    } else {
        preferences_->set(key, value->dump());
    }
}

QCoro::Task<std::optional<Session>> PersistentStore::readSession() const {
    std::optional<QString> apiKey;
    try {
        if (const auto stored = secure_->read(apiKeyEntry)) {
            apiKey = fromUtf8(*stored);
        }
    } catch (const std::exception&) {
        // An unusable secure store means no key, hence no session.
    }
    const auto record = json(sessionKey);
    if (!apiKey || !record || !record->is_object()) {
        co_return std::nullopt;
    }
    try {
        // Finishing inside the try turns any broken rule in the stored user or time into a
        // signed-out state.
        co_return sessionFrom(*record, *apiKey);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<> PersistentStore::writeSession(std::optional<Session> session) const {
    if (session) {
        // The key goes first: if this throws, no record is written for a key that was not kept.
        secure_->write(apiKeyEntry, utf8(session->apiKey()));
        Json record = Json::object();
        record["user"] = session->user().toJson();
        record["createdAt"] = utf8(toIsoTime(session->createdAt()));
        setJson(sessionKey, record);
        co_return;
    }
    try {
        secure_->remove(apiKeyEntry);
    } catch (const std::exception&) {
        // Signing out goes ahead; without its record the key is never used.
    }
    // This is what ends the session, even when the key could not be removed above, because
    // readSession demands the record too.
    setJson(sessionKey, std::nullopt);
}

QCoro::Task<ProxySettings> PersistentStore::readSettings() const {
    const auto stored = json(settingsKey);
    if (!stored || !stored->is_object()) {
        co_return ProxySettings::defaults();
    }
    // The fallback is complete: if the stored settings throw, none of their values are used.
    try {
        co_return ProxySettings::fromJson(*stored);
    } catch (const std::exception&) {
        co_return ProxySettings::defaults();
    }
}

QCoro::Task<> PersistentStore::writeSettings(ProxySettings settings) const {
    setJson(settingsKey, settings.toJson());
    co_return;
}

QCoro::Task<std::optional<QString>> PersistentStore::readActiveMembership() const {
    // The id is stored as plain text without JSON quotes, so it must not be read through json().
    const auto stored = preferences_->get(activeMembershipKey);
    co_return stored ? std::optional(fromUtf8(*stored)) : std::nullopt;
}

QCoro::Task<> PersistentStore::writeActiveMembership(std::optional<QString> id) const {
    if (id) {
        preferences_->set(activeMembershipKey, utf8(*id));
    } else {
        preferences_->remove(activeMembershipKey);
    }
    co_return;
}

QCoro::Task<MembershipTargets> PersistentStore::readTargets() const {
    MembershipTargets targets;
    const auto stored = json(targetsKey);
    if (!stored || !stored->is_object()) {
        co_return targets;
    }
    for (const auto& item : stored->items()) {
        // Unusable entries are passed over one by one, so a single bad target does not cost the
        // others.
        if (!item.value().is_object()) {
            continue;
        }
        if (auto target = Target::fromJson(item.value())) {
            targets.emplace_back(fromUtf8(item.key()), std::move(*target));
        }
    }
    co_return targets;
}

QCoro::Task<> PersistentStore::writeTargets(MembershipTargets targets) const {
    Json stored = Json::object();
    for (const auto& [membershipId, target] : targets) {
        // The membership id is the object key. If an id occurs twice in the list, the later target
        // is the one kept.
        stored[utf8(membershipId)] = target.toJson();
    }
    setJson(targetsKey, stored);
    co_return;
}

QCoro::Task<std::vector<ResidentialTarget>> PersistentStore::readRecentTargets() const {
    std::vector<ResidentialTarget> targets;
    const auto stored = json(recentTargetsKey);
    if (!stored || !stored->is_array()) {
        co_return targets;
    }
    for (const auto& element : *stored) {
        if (!element.is_object()) {
            continue;
        }
        // A target that parses but is not residential is dropped as well. The array keeps the
        // order in which the targets were written.
        if (const auto target = Target::fromJson(element); target && target->residential()) {
            targets.push_back(*target->residential());
        }
    }
    co_return targets;
}

QCoro::Task<> PersistentStore::writeRecentTargets(std::vector<ResidentialTarget> targets) const {
    Json stored = Json::array();
    for (const auto& target : targets) {
        stored.push_back(target.toJson());
    }
    setJson(recentTargetsKey, stored);
    co_return;
}

QCoro::Task<std::optional<Json>> PersistentStore::readProxyBackup() const {
    // Damaged and absent look the same to this caller; inspectProxyBackup tells them apart.
    auto stored = json(proxyBackupKey);
    if (!stored || !stored->is_object()) {
        co_return std::nullopt;
    }
    co_return stored;
}

QCoro::Task<StoredProxyBackup> PersistentStore::inspectProxyBackup() const {
    // The raw text is checked first, because only its presence shows that a none from
    // readProxyBackup means damage. Stored text such as [1] is damaged, since a backup must be an
    // object.
    if (!preferences_->get(proxyBackupKey)) {
        co_return StoredProxyBackup{};
    }
    auto backup = co_await readProxyBackup();
    const bool damaged = !backup;
    co_return StoredProxyBackup{std::move(backup), damaged};
}

QCoro::Task<> PersistentStore::keepProxyBackupAside() const {
    const auto text = preferences_->get(proxyBackupKey);
    if (!text) {
        co_return;
    }
    // The time is UTC to the second, so two records set aside within one second would share a
    // name. The loop below then tries -2, -3 and so on until a name is free.
    const std::string base = proxyBackupKey + ".damaged-" +
                             utf8(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
    std::string aside = base;
    // Never replace an earlier damaged record.
    for (int n = 2; preferences_->get(aside); ++n) {
        aside = base + "-" + std::to_string(n);
    }
    // The text is copied unparsed, and before the original is removed, so a failure in between
    // leaves it under at least one name.
    preferences_->set(aside, *text);
    preferences_->remove(proxyBackupKey);
}

QCoro::Task<> PersistentStore::writeProxyBackup(std::optional<Json> backup) const {
    // None deletes the stored backup.
    setJson(proxyBackupKey, backup);
    co_return;
}

QCoro::Task<std::optional<CacheEntry>> PersistentStore::readCache(QString key) const {
    const auto stored = json(cachePrefix + utf8(key));
    if (!stored || !stored->is_object()) {
        co_return std::nullopt;
    }
    const auto at = stored->find("at");
    if (at == stored->end() || !at->is_string()) {
        co_return std::nullopt;
    }
    const auto time = parseIsoTime(fromUtf8(at->get<std::string>()));
    if (!time) {
        co_return std::nullopt;
    }
    // The age is not judged here; the entry carries its time for the caller. Missing data becomes
    // a JSON null and does not void the entry.
    co_return CacheEntry{*time, stored->value("data", Json())};
}

QCoro::Task<> PersistentStore::writeCache(QString key, Json data) const {
    Json entry = Json::object();
    // The time is that of writing, in the form readCache parses. Writing a key again replaces both
    // time and data.
    entry["at"] = utf8(toIsoTime(QDateTime::currentDateTime()));
    entry["data"] = std::move(data);
    setJson(cachePrefix + utf8(key), entry);
    co_return;
}

} // namespace korvane
