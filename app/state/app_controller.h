#pragma once
// The one observable state holder of the app: sign-in, memberships, targets,
// settings and the connection (run by its ConnectionQueue, which sees it only
// as its ConnectionOwner), with the operations that change them.

#include "app/data/models.h"
#include "app/data/store.h"
#include "app/state/connection_owner.h"
#include "app/state/connection_queue.h"
#include "app/state/serial_queue.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvane {

class KorvaneApi;
class ProxyEngine;

using Memberships = std::vector<Membership>;
using RecentTargets = std::vector<ResidentialTarget>;

// The controller's waits in the product; tests shorten them.
struct ControllerTimings {
    std::chrono::milliseconds bootMinimum{500};
    std::chrono::milliseconds exitRecheck{15'000};
};

class AppController final : public QObject, private ConnectionOwner {
    Q_OBJECT
public:
    using Timings = ControllerTimings;
    // Whether this start must skip the automatic connection; the
    // composition root passes the update store's record.
    using RestartSuppression = std::function<QCoro::Task<bool>()>;

    AppController(KorvaneApi& api, ProxyEngine& engine, PersistentStore& store, Timings timings,
                  RestartSuppression restartSuppression, QObject* parent = nullptr);
    ~AppController() override;
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    [[nodiscard]] KorvaneApi& api() const { return api_; }
    [[nodiscard]] ProxyEngine& engine() const { return engine_; }
    [[nodiscard]] PersistentStore& store() const { return store_; }

    [[nodiscard]] bool updateRequired() const { return updateRequired_; }
    [[nodiscard]] bool preparingUpdate() const { return queue_.preparingUpdate(); }
    [[nodiscard]] bool networkRestoreFailed() const { return queue_.networkRestoreFailed(); }
    [[nodiscard]] AuthPhase authPhase() const { return authPhase_; }
    // Booting, or signed in and not yet past routing to the active plan and
    // starting the automatic connection: the connection state may still change.
    [[nodiscard]] bool startingUp() const { return startingUp_; }
    [[nodiscard]] const std::optional<Session>& session() const { return session_; }
    // None until the first load succeeds.
    [[nodiscard]] const std::optional<Memberships>& memberships() const { return memberships_; }
    [[nodiscard]] const std::vector<Workspace>& workspaces() const { return workspaces_; }
    [[nodiscard]] const std::optional<QString>& membershipsError() const { return membershipsError_; }
    [[nodiscard]] const std::optional<QString>& activeMembershipId() const { return activeMembershipId_; }
    [[nodiscard]] const RecentTargets& recentTargets() const { return recentTargets_; }
    [[nodiscard]] const ProxySettings& settings() const override { return settings_; }
    [[nodiscard]] const ProxyConnection& connection() const { return queue_.connection(); }
    [[nodiscard]] const std::optional<GatewayEndpoint>& endpoint() const { return queue_.endpoint(); }
    [[nodiscard]] bool disposed() const override { return disposed_; }
    // Nothing is queued or running in the connection queue, the store writes
    // or the exit recheck.
    [[nodiscard]] bool settled() const { return queue_.idle() && writes_.idle(); }

    // Nothing forbids a connection: not ended, no update required or being
    // prepared, no failed restore waiting for a disconnect.
    [[nodiscard]] bool canConnect() const;
    // Whether a connect asked now starts one: signed in with a usable active
    // plan, nothing connecting, and canConnect(). What the runner offers.
    [[nodiscard]] bool canStartConnection() const;
    [[nodiscard]] Memberships usableMemberships() const;
    [[nodiscard]] bool canSwitchMembership() const;
    [[nodiscard]] bool hasWorkspaceGroups() const;
    // Points into memberships(); valid until they are next replaced.
    [[nodiscard]] const Membership* activeMembership() const;
    [[nodiscard]] std::optional<Target> targetFor(const QString& membershipId) const;
    [[nodiscard]] std::optional<Target> currentTarget(const Membership& membership) const;

    QCoro::Task<> signIn(Session session);
    QCoro::Task<> signOut();
    QCoro::Task<Memberships> reloadMemberships();
    QCoro::Task<> selectMembership(QString membershipId);
    QCoro::Task<> setTarget(QString membershipId, Target target);
    QCoro::Task<> updateSettings(ProxySettings settings);
    QCoro::Task<> setLanguage(std::optional<QString> code);
    void setUpdateRequired(bool required);
    // Ends the controller: no notification or connection from now on. Its
    // engine clear runs in the serial queue after every queued step; the task
    // ends when nothing the controller started still runs (queue, store
    // writes, exit recheck), so its owner may then free what it uses.
    QCoro::Task<> dispose();

    // The connection operations; these hide QObject::connect and
    // QObject::disconnect inside the class, which therefore calls them qualified.
    QCoro::Task<> connect();
    QCoro::Task<> disconnect();
    QCoro::Task<> toggleConnection();
    QCoro::Task<> newIp();
    QCoro::Task<> recheckExit();
    // Tears the connection down and restores the system proxy, then runs the
    // step in the serial queue. Fails with a StateError, the clean-up's
    // failure or the step's own.
    QCoro::Task<> prepareForUpdate(std::function<QCoro::Task<>()> step, bool automatic = false);
    QCoro::Task<> shutdown();

signals:
    // Every change of state; views re-read what they show.
    void changed();

private:
    QCoro::Task<> boot();
    QCoro::Task<> refreshUser(Session stored);
    QCoro::Task<> routeAfterAuth(std::optional<QString> preferredId);
    // None when the result was dropped or the load failed.
    QCoro::Task<std::optional<Memberships>> loadMemberships();
    QCoro::Task<> clearSession();
    QCoro::Task<> setActive(std::optional<QString> membershipId);
    [[nodiscard]] std::optional<Target> fit(const QString& membershipId, const Target& target) const;
    [[nodiscard]] const Membership* loadedMembership(const QString& membershipId) const;
    [[nodiscard]] bool hasUsableMembership(const QString& membershipId) const;
    // The active plan when signed in and it is usable: what connect() connects.
    [[nodiscard]] const Membership* connectableMembership() const;

    // The rest of what the connection queue sees of its owner.
    [[nodiscard]] bool mayConnect() const override;
    void connectionChanged() override;
    QCoro::Task<> signOutRefusedKey() override;

    // Store writes run in the order they were asked for.
    QCoro::Task<> write(std::function<QCoro::Task<>()> write);
    void notify();

    KorvaneApi& api_;
    ProxyEngine& engine_;
    PersistentStore& store_;
    const Timings timings_;
    const RestartSuppression restartSuppression_;

    bool updateRequired_ = false;
    bool startingUp_ = true;
    AuthPhase authPhase_ = AuthPhase::booting;
    std::optional<Session> session_;
    std::optional<Memberships> memberships_;
    std::vector<Workspace> workspaces_;
    quint64 sessionEpoch_ = 0;
    quint64 membershipsLoad_ = 0;
    std::optional<QString> membershipsError_;
    std::optional<QString> activeMembershipId_;
    MembershipTargets targets_;
    RecentTargets recentTargets_;
    ProxySettings settings_ = ProxySettings::defaults();
    SerialQueue writes_;
    bool disposed_ = false;
    // Last: made after the members it reads and ended before them.
    ConnectionQueue queue_{*this, api_, engine_, timings_.exitRecheck};
};

} // namespace korvane
