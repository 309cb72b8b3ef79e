#pragma once
// What the client core remembers between runs: the API key in the secure
// store, the records and small caches in the preferences store.

#include "app/base/json.h"
#include "app/data/models.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace korvane {

namespace platform {
class PreferencesStore;
class SecureStore;
} // namespace platform

// Membership id to its chosen target, in stored order.
using MembershipTargets = std::vector<std::pair<QString, Target>>;

// The proxy backup as stored: none, an object, or a record that is there but
// does not read as an object (damaged).
struct StoredProxyBackup {
    std::optional<Json> backup;
    bool damaged = false;
};

// One response cache entry: when it was written and the stored "data" value.
struct CacheEntry {
    QDateTime at;
    Json data;
};

// Holds no state of its own: every read goes to the stores and every write
// goes through at once, so any number of these objects see the same data.
// Failures of the preferences store pass to the caller.
class PersistentStore final {
public:
    // The stores in the application-support folder.
    PersistentStore();
    // The stores in another folder (the data-protection key stays per user).
    explicit PersistentStore(const std::filesystem::path& folder);
    ~PersistentStore();
    PersistentStore(const PersistentStore&) = delete;
    PersistentStore& operator=(const PersistentStore&) = delete;

    QCoro::Task<std::optional<Session>> readSession() const;
    // A session: the key (a failure passes on), then the record; none: both go.
    QCoro::Task<> writeSession(std::optional<Session> session) const;

    // The defaults when nothing usable is stored.
    QCoro::Task<ProxySettings> readSettings() const;
    QCoro::Task<> writeSettings(ProxySettings settings) const;

    QCoro::Task<std::optional<QString>> readActiveMembership() const;
    QCoro::Task<> writeActiveMembership(std::optional<QString> id) const;

    QCoro::Task<MembershipTargets> readTargets() const;
    QCoro::Task<> writeTargets(MembershipTargets targets) const;

    // Newest first; unreadable and ISP entries are dropped.
    QCoro::Task<std::vector<ResidentialTarget>> readRecentTargets() const;
    QCoro::Task<> writeRecentTargets(std::vector<ResidentialTarget> targets) const;

    // The Windows proxy values saved before the client changed them.
    QCoro::Task<std::optional<Json>> readProxyBackup() const;
    QCoro::Task<> writeProxyBackup(std::optional<Json> backup) const;
    QCoro::Task<StoredProxyBackup> inspectProxyBackup() const;
    // Moves a damaged backup record to "systemProxyBackup.damaged-<UTC time>":
    // kept for whoever wants to recover it, never read again.
    QCoro::Task<> keepProxyBackupAside() const;

    QCoro::Task<std::optional<CacheEntry>> readCache(QString key) const;
    // Stamps the entry with the current time.
    QCoro::Task<> writeCache(QString key, Json data) const;

private:
    [[nodiscard]] std::optional<Json> json(const std::string& key) const;
    void setJson(const std::string& key, const std::optional<Json>& value) const;

    std::unique_ptr<platform::PreferencesStore> preferences_;
    std::unique_ptr<platform::SecureStore> secure_;
};

} // namespace korvane
