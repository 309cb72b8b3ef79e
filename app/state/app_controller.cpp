/*
 * Holds the client's state (session, memberships, active plan, targets and settings) and turns
 * changes to it into stored records and connection steps. The constructor starts boot(), which
 * lets the network recover, reads the store, restores the session, picks a plan and may connect.
 * Later changes are made in memory first, then written through writes_, while connection work goes
 * through queue_. Coroutines here can resume after the controller is gone or the user has changed,
 * so they test a QPointer and compare sessionEpoch_ and membershipsLoad_ after waiting. An owner
 * should await dispose() before destroying the controller.
 */
#include "app/state/app_controller.h"

#include "app/data/api.h"
#include "app/data/format.h"
#include "app/data/geo_catalog.h"
#include "app/i18n/i18n.h"
#include "app/state/task_outcome.h"

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <exception>
#include <utility>

// g++ 12 can destroy a temporary that lives across a co_await in the same
// full-expression twice, so a task that takes arguments is made in one
// statement and awaited in the next.

namespace korvane {

namespace {

// The task's value, or the fallback when it fails.
template <typename T>
QCoro::Task<T> orElse(QCoro::Task<T> task, T fallback) {
    // The task is taken by value so that it lives in this coroutine's frame for as long as it is
    // awaited.
    try {
        co_return co_await task;
    } catch (...) {
    }
    co_return fallback;
}

} // namespace

// ---------------------------------------------------------------- state

AppController::AppController(KorvaneApi& api, ProxyEngine& engine, PersistentStore& store, Timings timings,
                             RestartSuppression restartSuppression, QObject* parent)
    : QObject(parent),
      api_(api),
      engine_(engine),
      store_(store),
      timings_(timings),
      restartSuppression_(std::move(restartSuppression)) {
    // Comes last because a QCoro task starts running at once: boot() uses the members above before
    // it first waits. The returned task is dropped, which does not stop the coroutine.
    boot();
}

AppController::~AppController() {
    // An owner that did not await dispose() gets no clear-up started here: it
    // would outlive the engine it runs on.
    disposed_ = true;
    queue_.stop();
}

void AppController::notify() {
    if (!disposed_) {
        emit changed();
    }
}

bool AppController::canConnect() const {
    return queue_.canConnect();
}

// Ignores session and plan; those are tested by connectableMembership().
bool AppController::mayConnect() const {
    return !disposed_ && !updateRequired_;
}

void AppController::connectionChanged() {
    notify();
}

// Unlike signOut(), this does not disconnect first.
QCoro::Task<> AppController::signOutRefusedKey() {
    return clearSession();
}

// Being connected already does not rule out a start; only an attempt under way does.
bool AppController::canStartConnection() const {
    return canConnect() && connectableMembership() != nullptr && connection().status() != ConnectionStatus::connecting;
}

Memberships AppController::usableMemberships() const {
    Memberships usable;
    if (memberships_) {
        std::copy_if(memberships_->begin(), memberships_->end(), std::back_inserter(usable),
                     [](const Membership& membership) { return membership.usable(); });
    }
    return usable;
}

bool AppController::canSwitchMembership() const {
    return usableMemberships().size() > 1 || hasWorkspaceGroups();
}

bool AppController::hasWorkspaceGroups() const {
    // One personal workspace alone gives false, one that is not personal gives true, and so do two
    // of any kind.
    return workspaces_.size() >= 2 ||
           std::any_of(workspaces_.begin(), workspaces_.end(), [](const Workspace& w) { return !w.personal(); });
}

// Null means either that nothing is loaded or that the id is unknown. The pointer leads into
// memberships_ and dangles once that list is replaced or reset, so do not keep it across a
// co_await.
const Membership* AppController::loadedMembership(const QString& membershipId) const {
    if (!memberships_) {
        return nullptr;
    }
    const auto found = std::find_if(memberships_->begin(), memberships_->end(),
                                    [&](const Membership& membership) { return membership.id() == membershipId; });
    return found == memberships_->end() ? nullptr : &*found;
}

bool AppController::hasUsableMembership(const QString& membershipId) const {
    const auto* membership = loadedMembership(membershipId);
    return membership != nullptr && membership->usable();
}

const Membership* AppController::activeMembership() const {
    return activeMembershipId_ ? loadedMembership(*activeMembershipId_) : nullptr;
}

const Membership* AppController::connectableMembership() const {
    const auto* membership = activeMembership();
    return membership != nullptr && membership->usable() && authPhase_ == AuthPhase::signedIn ? membership : nullptr;
}

// Both paths return a value, which setTarget() relies on when it dereferences the result. Clamping
// needs a loaded residential plan and a residential target; anything else passes through
// unchanged.
std::optional<Target> AppController::fit(const QString& membershipId, const Target& target) const {
    const auto membership = loadedMembership(membershipId);
    if (membership && membership->residential() != nullptr && target.residential() != nullptr) {
        return Target(clampTarget(*target.residential(), membership->residential()->pool()));
    }
    return target;
}

// The stored target is fitted again on each read, because the plan's pool may differ from the one
// it was chosen under.
std::optional<Target> AppController::targetFor(const QString& membershipId) const {
    const auto found =
        std::find_if(targets_.begin(), targets_.end(), [&](const auto& entry) { return entry.first == membershipId; });
    if (found == targets_.end()) {
        return std::nullopt;
    }
    return fit(membershipId, found->second);
}

// A residential plan without a stored target gets the empty one. For other plans the result is
// nothing, and connect() then does not start.
std::optional<Target> AppController::currentTarget(const Membership& membership) const {
    if (auto target = targetFor(membership.id())) {
        return target;
    }
    if (membership.residential() != nullptr) {
        return Target(ResidentialTarget::empty());
    }
    return std::nullopt;
}

// Callers capture copies of the state in the function they pass, so a write that waits its turn
// stores the values of its own moment and not later ones.
QCoro::Task<> AppController::write(std::function<QCoro::Task<>()> write) {
    auto queued = writes_.run(std::move(write));
    co_await queued;
}

// ---------------------------------------------------------------- boot and sign-in

QCoro::Task<> AppController::boot() {
    const QPointer<AppController> self(this);
    static_cast<void>(GeoCatalog::load()); // warms the shared load; its failure shows where the catalogue is used
    const auto started = std::chrono::steady_clock::now();

    // In the serial queue: whatever arrives during boot (a connect, an update
    // preparation, a shutdown) restores or applies only after it.
    auto recovering = queue_.recover();
    co_await recovering;
    if (!self) {
        co_return;
    }

    // When the record cannot be read, no automatic connection: the safe side.
    bool suppressAutoConnect = true;
    try {
        suppressAutoConnect = co_await restartSuppression_();
    } catch (...) {
    }
    if (!self) {
        co_return;
    }

    // The five reads run concurrently; a read that fails counts as nothing stored.
    auto sessionRead = orElse(store_.readSession(), std::optional<Session>());
    auto settingsRead = orElse(store_.readSettings(), ProxySettings::defaults());
    auto activeRead = orElse(store_.readActiveMembership(), std::optional<QString>());
    auto targetsRead = orElse(store_.readTargets(), MembershipTargets());
    auto recentRead = orElse(store_.readRecentTargets(), RecentTargets());
    // All five reads were started before this first wait, so store_ is not touched after a resume.
    // The results stay in locals until the controller is known to be still there.
    const auto stored = co_await sessionRead;
    auto settings = co_await settingsRead;
    const auto activeId = co_await activeRead;
    auto targets = co_await targetsRead;
    auto recent = co_await recentRead;
    if (!self) {
        co_return;
    }
    settings_ = std::move(settings);
    activeMembershipId_ = activeId;
    targets_ = std::move(targets);
    recentTargets_ = std::move(recent);

    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Only the remainder is waited for: with a minimum of 1000 ms and 300 ms spent, the pause is
    // 700 ms.
    if (elapsed < timings_.bootMinimum) {
        auto pause = QCoro::sleepFor(timings_.bootMinimum - elapsed);
        co_await pause;
        if (!self) {
            co_return;
        }
    }

    if (!stored) {
        authPhase_ = AuthPhase::signedOut;
        startingUp_ = false;
        notify();
        co_return;
    }
    // The API needs the session before refreshUser() and the routing below send their requests.
    api_.useSession(stored);
    session_ = stored;
    authPhase_ = AuthPhase::signedIn;
    notify();

    // Not awaited, so a slow answer does not hold up the start.
    refreshUser(*stored);

    // However routing ends, the start-up ends with it.
    bool routed = true;
    try {
        auto route = routeAfterAuth(activeId);
        co_await route;
    } catch (...) {
        routed = false;
    }
    if (!self) {
        co_return;
    }
    startingUp_ = false;
    // A membership load that failed returns normally from routing, so routed alone does not prove
    // there is a plan. activeMembership() covers that, as it finds nothing without a loaded list.
    if (routed && !suppressAutoConnect && !networkRestoreFailed() && settings_.autoConnect() && activeMembership() &&
        authPhase_ == AuthPhase::signedIn) {
        // It marks the state connecting before it first waits, so nobody
        // sees a settled state that is about to change.
        auto connecting = connect();
        if (connection().status() != ConnectionStatus::connecting) {
            notify();
        }
        co_await connecting;
    } else {
        notify();
    }
}

QCoro::Task<> AppController::refreshUser(Session stored) {
    const QPointer<AppController> self(this);
    try {
        auto user = co_await api_.me();
        // Another user may have signed in while the request ran, and this answer must not be put
        // on their session; the key tells the two apart.
        if (!self || disposed_ || !session_ || session_->apiKey() != stored.apiKey()) {
            co_return;
        }
        session_ = stored.copyWith(std::move(user));
        // The state has changed whether or not the record is written.
        auto saving = failureOf(write([&store = store_, session = *session_] { return store.writeSession(session); }));
        co_await saving;
        if (self) {
            notify();
        }
    } catch (...) {
        // The stored user stays.
    }
}

QCoro::Task<> AppController::signIn(Session session) {
    const QPointer<AppController> self(this);
    // Raised before anything else, so that a load started under the previous session finds itself
    // stale and drops its result.
    ++sessionEpoch_;
    api_.useSession(session);
    memberships_.reset();
    workspaces_.clear();
    membershipsError_.reset();
    session_ = session;
    authPhase_ = AuthPhase::signedIn;
    auto saving = failureOf(write([&store = store_, session] { return store.writeSession(session); }));
    // The failure is carried as a value because C++ does not allow co_await inside a catch block,
    // and the clean-up below has to be awaited.
    const std::exception_ptr failure = (co_await saving).failure;
    if (!self) {
        co_return;
    }
    if (failure) {
        // A session whose key is not stored would be half done (and gone at
        // the next start): end signed out, keeping nothing of it.
        auto clearing = failureOf(clearSession());
        co_await clearing;
        // The caller gets the failure of the original save; one from clearing up is dropped.
        std::rethrow_exception(failure);
    }
    notify();
    // No plan is preferred after a fresh sign-in, so one becomes active only if it is the single
    // usable one.
    auto routing = routeAfterAuth(std::nullopt);
    co_await routing;
}

QCoro::Task<> AppController::signOut() {
    const QPointer<AppController> self(this);
    // At once: a load or routing still under way lands in no session.
    ++sessionEpoch_;
    co_await disconnect();
    if (self) {
        co_await clearSession();
    }
}

QCoro::Task<> AppController::clearSession() {
    const QPointer<AppController> self(this);
    // Both counters are raised here too, because this also runs without signOut(), and a load
    // under way must not bring memberships back.
    ++sessionEpoch_;
    ++membershipsLoad_;
    api_.useSession(std::nullopt);
    workspaces_.clear();
    session_.reset();
    memberships_.reset();
    membershipsError_.reset();
    authPhase_ = AuthPhase::signedOut;
    // Both writes are started before either is awaited, so a failure of the first does not prevent
    // the second. setActive() notifies as soon as it is called, which is why the state above is
    // cleared before it.
    auto forget = failureOf(write([&store = store_] { return store.writeSession(std::nullopt); }));
    auto inactive = failureOf(setActive(std::nullopt));
    const std::exception_ptr forgetFailure = (co_await forget).failure;
    const std::exception_ptr inactiveFailure = (co_await inactive).failure;
    // Signed out whether or not that was written.
    if (self) {
        notify();
    }
    // If both writes failed, only the first failure is reported.
    if (const auto failure = forgetFailure ? forgetFailure : inactiveFailure) {
        std::rethrow_exception(failure);
    }
}

// A failed write reaches the caller, but the new value stays in memory and has already been
// announced.
QCoro::Task<> AppController::setActive(std::optional<QString> membershipId) {
    activeMembershipId_ = membershipId;
    notify();
    auto saving = write([&store = store_, membershipId] { return store.writeActiveMembership(membershipId); });
    co_await saving;
}

QCoro::Task<> AppController::routeAfterAuth(std::optional<QString> preferredId) {
    const QPointer<AppController> self(this);
    // Taken before the load, so that a sign-in or sign-out during it is noticed afterwards.
    const auto epoch = sessionEpoch_;
    const auto loaded = co_await loadMemberships();
    // Only a load that is still current routes: a dropped or failed one must
    // not clear the active plan.
    if (!self || !loaded || authPhase_ != AuthPhase::signedIn || sessionEpoch_ != epoch || membershipsError_) {
        co_return;
    }
    Memberships usable;
    std::copy_if(loaded->begin(), loaded->end(), std::back_inserter(usable),
                 [](const Membership& m) { return m.usable(); });
    const bool preferredUsable = preferredId && std::any_of(usable.begin(), usable.end(), [&](const Membership& m) {
                                     return m.id() == *preferredId;
                                 });
    // With A and B usable, a preferred B stays, while a preferred C leaves no active plan. With
    // only A usable, A is taken whatever was preferred.
    if (!preferredUsable) {
        preferredId = usable.size() == 1 ? std::optional<QString>(usable.front().id()) : std::nullopt;
    }
    auto activating = setActive(preferredId);
    co_await activating;
}

// A failed or dropped load gives an empty list here, the same as an account without memberships.
QCoro::Task<Memberships> AppController::reloadMemberships() {
    auto loaded = co_await loadMemberships();
    co_return loaded ? std::move(*loaded) : Memberships{};
}

QCoro::Task<std::optional<Memberships>> AppController::loadMemberships() {
    const QPointer<AppController> self(this);
    const auto epoch = sessionEpoch_;
    // The newest load wins: if a second one starts while the first waits, the counter is 2, the
    // first still holds 1 and its result is discarded.
    const auto load = ++membershipsLoad_;
    membershipsError_.reset();
    notify();
    // self has to be tested first, because the other conditions read members of a controller that
    // may no longer exist.
    const auto stale = [&] {
        return !self || disposed_ || authPhase_ != AuthPhase::signedIn || sessionEpoch_ != epoch ||
               membershipsLoad_ != load;
    };

    std::optional<MembershipCatalog> catalog;
    std::optional<ApiErrorCode> code;
    QString message;
    try {
        // The handlers only note what went wrong. The reaction follows after them, since signing
        // out has to be awaited.
        catalog = co_await api_.memberships();
    } catch (const ApiException& e) {
        code = e.code();
        message = e.message();
    } catch (...) {
        code = ApiErrorCode::server;
    }
    if (stale()) {
        co_return std::nullopt;
    }
    if (!catalog) {
        if (code == ApiErrorCode::unauthorized) {
            // An expired key ends the session as signing out does.
            co_await signOut();
            co_return std::nullopt;
        }
        // For network and rate-limit errors the API's own message is shown; all others get the
        // general text.
        membershipsError_ = code == ApiErrorCode::network || code == ApiErrorCode::rateLimited
                                ? message
                                : korvane::tr(QStringLiteral("Could not load your memberships."));
        notify();
        co_return std::nullopt;
    }

    memberships_ = catalog->memberships;
    workspaces_ = catalog->workspaces;
    // The new list is already in place, so this asks whether the active plan is still in it and
    // usable. If not, the connection ends before the plan is cleared.
    if (activeMembershipId_ && !hasUsableMembership(*activeMembershipId_)) {
        co_await disconnect();
        // A newer load or sign-in may have set another active plan during the disconnect, and that
        // one must not be cleared.
        if (stale()) {
            co_return std::nullopt;
        }
        auto deactivating = setActive(std::nullopt);
        co_await deactivating;
        if (!self) {
            co_return std::nullopt;
        }
    }
    notify();
    co_return std::move(catalog->memberships);
}

QCoro::Task<> AppController::selectMembership(QString membershipId) {
    const QPointer<AppController> self(this);
    const auto epoch = sessionEpoch_;
    if (!hasUsableMembership(membershipId)) {
        co_return;
    }
    // A connection that already belongs to the chosen plan is left running.
    if (connection().status() != ConnectionStatus::disconnected && connection().membershipId() != membershipId) {
        co_await disconnect();
        if (!self) {
            co_return;
        }
    }
    // Checked again because the session or the list may have changed while disconnecting.
    if (sessionEpoch_ == epoch && hasUsableMembership(membershipId)) {
        auto activating = setActive(membershipId);
        co_await activating;
    }
}

QCoro::Task<> AppController::setTarget(QString membershipId, Target target) {
    const QPointer<AppController> self(this);
    const Target fitted = *fit(membershipId, target);
    auto entry = std::find_if(targets_.begin(), targets_.end(), [&](const auto& e) { return e.first == membershipId; });
    if (entry != targets_.end()) {
        entry->second = fitted;
    } else {
        targets_.emplace_back(membershipId, fitted);
    }
    // The newest target goes first, an equal older one is dropped, and five are kept. From A B C D
    // E, choosing C gives C A B D E, and choosing F gives F A B C D. A target without a country is
    // not remembered.
    if (const auto* residential = fitted.residential(); residential != nullptr && residential->country()) {
        RecentTargets recent{*residential};
        for (const auto& previous : recentTargets_) {
            if (recent.size() == 5) {
                break;
            }
            if (!sameTarget(previous, *residential)) {
                recent.push_back(previous);
            }
        }
        recentTargets_ = std::move(recent);
    }
    notify();
    auto targetsWrite = failureOf(write([&store = store_, targets = targets_] { return store.writeTargets(targets); }));
    auto recentWrite =
        failureOf(write([&store = store_, recent = recentTargets_] { return store.writeRecentTargets(recent); }));
    // Failures are held back until the connection has been brought in line, and then thrown at the
    // end.
    const std::exception_ptr targetsFailure = (co_await targetsWrite).failure;
    const std::exception_ptr recentFailure = (co_await recentWrite).failure;
    if (!self) {
        co_return;
    }
    // The connection follows the target the screens show, stored or not.
    const auto status = connection().status();
    // Read only now, because the connection may have changed during the writes. One that belongs
    // to another plan is not touched.
    if ((status == ConnectionStatus::connected || status == ConnectionStatus::connecting) &&
        connection().membershipId() == membershipId) {
        auto reconnecting = queue_.run(membershipId, fitted);
        co_await reconnecting;
    }
    if (const auto failure = targetsFailure ? targetsFailure : recentFailure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> AppController::updateSettings(ProxySettings settings) {
    const QPointer<AppController> self(this);
    settings_ = std::move(settings);
    notify();
    auto saving = failureOf(write([&store = store_, settings = settings_] { return store.writeSettings(settings); }));
    // Kept for later so that a failed write does not skip the reconnect.
    const std::exception_ptr failure = (co_await saving).failure;
    // The connection follows the settings the screens show, stored or not.
    if (self) {
        auto reconnecting = queue_.reconnect(true);
        co_await reconnecting;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> AppController::setLanguage(std::optional<QString> code) {
    const QPointer<AppController> self(this);
    settings_ = settings_.copyWith({.language = code});
    auto saving = write([&store = store_, settings = settings_] { return store.writeSettings(settings); });
    // A failed write leaves by exception here, so the language on screen changes only after the
    // choice is stored. Unlike updateSettings(), this does not reconnect.
    co_await saving;
    if (!self) {
        co_return;
    }
    I18n::load(code);
    notify();
}

void AppController::setUpdateRequired(bool required) {
    if (required == updateRequired_) {
        return;
    }
    // Set before the disconnect, so that mayConnect() already refuses when it begins.
    updateRequired_ = required;
    const auto status = connection().status();
    if (required && (status == ConnectionStatus::connected || status == ConnectionStatus::connecting)) {
        // Started without waiting, since this function is not a coroutine.
        disconnect();
    }
    notify();
}

QCoro::Task<> AppController::dispose() {
    const QPointer<AppController> self(this);
    // A second call skips the closing but still waits below until everything has settled.
    if (!disposed_) {
        disposed_ = true;
        auto closing = queue_.close();
        co_await closing;
    }
    // A step, recheck or write queued meanwhile ends too; nothing new starts now.
    while (self && !settled()) {
        auto connection = queue_.drain();
        co_await connection;
        if (!self) {
            co_return;
        }
        // An empty write, awaited so that those queued before it are finished. The loop then looks
        // again, as either queue may have received work while the other was emptied.
        auto writes = writes_.run(nothingToDo);
        co_await writes;
    }
}

// ---------------------------------------------------------------- connection

QCoro::Task<> AppController::connect() {
    const auto* membership = connectableMembership();
    if (membership == nullptr) {
        co_return;
    }
    const auto target = currentTarget(*membership);
    if (!target) {
        co_return;
    }
    // The id and target are handed over here, and the membership pointer is not used after the
    // wait.
    auto connecting = queue_.run(membership->id(), *target);
    co_await connecting;
}

QCoro::Task<> AppController::disconnect() {
    return queue_.disconnect();
}

QCoro::Task<> AppController::toggleConnection() {
    const auto status = connection().status();
    // An attempt still under way counts as on, so toggling cancels it instead of starting another.
    if (status == ConnectionStatus::connected || status == ConnectionStatus::connecting) {
        co_await disconnect();
    } else {
        co_await connect();
    }
}

QCoro::Task<> AppController::newIp() {
    return queue_.reconnect(false);
}

QCoro::Task<> AppController::recheckExit() {
    return queue_.recheckExit();
}

QCoro::Task<> AppController::prepareForUpdate(std::function<QCoro::Task<>()> step, bool automatic) {
    return queue_.prepareForUpdate(std::move(step), automatic);
}

QCoro::Task<> AppController::shutdown() {
    // Goes the same way as an update, with a step that does nothing.
    auto preparing = prepareForUpdate([]() -> QCoro::Task<> { co_return; });
    co_await preparing;
}

} // namespace korvane
