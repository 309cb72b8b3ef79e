/*
 * Connecting, disconnecting, rejected logins and update preparation all change the proxy engine
 * through steps queued on serial_, so that one finishes before the next begins. Each request
 * raises generation_, and a connect, disconnect or rejection step gives up once its own number is
 * no longer the latest. Since the queue can be destroyed during a wait, coroutines hold a QPointer
 * to it and test that before touching members. networkRestoreFailed_ blocks new connects until an
 * engine clear succeeds, while exit address rechecks go through a separate queue, checks_, and
 * only refresh a connection that is still the same one.
 */
#include "app/state/connection_queue.h"

#include "app/data/api.h"
#include "app/data/format.h"
#include "app/i18n/i18n.h"
#include "app/proxy/proxy_engine.h"
#include "app/proxy/system_proxy.h"

#include <QPointer>

#include <sodium.h>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

// g++ 12 can destroy a temporary that lives across a co_await in the same
// full-expression twice, so a task that takes arguments is made in one
// statement and awaited in the next.

namespace korvane {

namespace {

// A connect step that could not confirm an exit address.
class ConnectFailure final : public std::exception {
public:
    explicit ConnectFailure(QString message) : message_(std::move(message)) {}
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] const char* what() const noexcept override { return "no exit address"; }

private:
    QString message_;
};

QString rejectedMessage() {
    return korvane::tr(
        QStringLiteral("Korvane rejected the proxy login. Check your plan is active and has traffic left."));
}

// Only a residential target with a country can be widened, so only that one gets the advice; an
// ISP target or a residential one without a country gets the gateway message.
QString noExitMessage(const Target& target) {
    const auto* residential = target.residential();
    if (residential != nullptr && residential->country()) {
        return korvane::tr(QStringLiteral("No IP is available for this location right now. Try a wider area."));
    }
    return korvane::tr(QStringLiteral("The Korvane gateway did not respond. Check your plan has traffic left."));
}

QString disconnectRestoreMessage() {
    return korvane::tr(
        QStringLiteral("Could not restore network settings. Retry disconnecting before closing Korvane."));
}

// The exit address into `exit`; a failure counts as no answer.
QCoro::Task<> exitInto(ProxyEngine& engine, std::optional<ExitInfo>& exit) {
    // On a throw, exit keeps what it held, so callers pass an empty optional and keep it alive
    // until the task ends.
    try {
        exit = co_await engine.checkExit();
    } catch (...) {
    }
}

std::vector<std::string> utf8(const QStringList& texts) {
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(texts.size()));
    for (const auto& text : texts) {
        result.push_back(text.toStdString());
    }
    return result;
}

} // namespace

// Gives nullopt for a target that is neither ISP nor residential, which connectStep turns into an
// ordinary connect failure.
std::optional<GatewayEndpoint> toEndpoint(const ProxyCredentials& credentials, const Target& target,
                                          const ProxySettings& settings, const QString& sessionId) {
    // An ISP address is chosen by using its id as the username. Entry point and session mode play
    // no part, and the endpoint carries no session id for a later reconnect to keep.
    if (const auto* isp = target.isp()) {
        return GatewayEndpoint(credentials.host.toStdString(), credentials.port, isp->ip().id().toStdString(),
                               credentials.password.toStdString(), utf8(settings.bypassList()));
    }
    const auto* residential = target.residential();
    if (residential == nullptr) {
        return std::nullopt;
    }
    // A chosen key that is not in the credentials, or whose entry has an empty host, falls back to
    // the credentials' own host. The port comes from the credentials either way.
    const EntryPoint* entry = nullptr;
    if (const auto& key = settings.entryPoint()) {
        const auto found = std::find_if(credentials.entryPoints.begin(), credentials.entryPoints.end(),
                                        [&](const EntryPoint& point) { return point.key == *key; });
        if (found != credentials.entryPoints.end()) {
            entry = &*found;
        }
    }
    // Sticky needs both the setting and the credentials to allow it. With the setting sticky but
    // stickySession false, the username is built as rotating and the endpoint gets no session id,
    // so the two stay in agreement.
    const bool sticky = settings.sessionMode() == SessionMode::sticky && credentials.stickySession;
    const QString& host = entry != nullptr && !entry->host.isEmpty() ? entry->host : credentials.host;
    const auto effective = settings.copyWith({.sessionMode = sticky ? SessionMode::sticky : SessionMode::rotating});
    const auto username = buildResidentialUsername(credentials.username, *residential, effective, sessionId);
    return GatewayEndpoint(host.toStdString(), credentials.port, username.toStdString(),
                           credentials.password.toStdString(), utf8(settings.bypassList()),
                           sticky ? std::optional<std::string>(sessionId.toStdString()) : std::nullopt);
}

QString newSid() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Initialised once, on the first call. sodium_init gives 0 on success, 1 when already
    // initialised and -1 on failure, and a failure is remembered, so later calls throw too.
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw std::runtime_error("the secure random source is unavailable");
    }
    QString sid;
    sid.reserve(12);
    for (int i = 0; i < 12; ++i) {
        // sizeof counts the terminating null, 37 in all, so the bound is 36 and the index runs
        // from 0 to 35. randombytes_uniform excludes its bound and has no modulo bias.
        sid.append(QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]));
    }
    return sid;
}

StateError::StateError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

// The owner, API and engine are held by reference and must outlive the queue. The timer is only
// configured here; watchExit starts it once a connection is confirmed.
ConnectionQueue::ConnectionQueue(ConnectionOwner& owner, KorvaneApi& api, ProxyEngine& engine,
                                 std::chrono::milliseconds exitRecheck)
    : owner_(owner), api_(api), engine_(engine) {
    exitTimer_.setInterval(exitRecheck);
    QObject::connect(&exitTimer_, &QTimer::timeout, this, [this] { recheckExit(); });
    rejectedSub_ = QObject::connect(&engine_, &ProxyEngine::rejected, this, &ConnectionQueue::onRejected);
}

bool ConnectionQueue::canConnect() const {
    return owner_.mayConnect() && !preparingUpdate_ && !networkRestoreFailed_;
}

// Hands a failure back as a value instead of throwing, so each step can finish its own bookkeeping
// before deciding what to report.
QCoro::Task<Outcome> ConnectionQueue::clearEngine() {
    return failureOf(engine_.clear());
}

// A failed recovery does not reach the caller as an exception: it is kept in the state, and
// canConnect stays false until a later clear succeeds.
QCoro::Task<> ConnectionQueue::recover() {
    const QPointer<ConnectionQueue> self(this);
    try {
        auto recovering = serial_.run([&engine = engine_] { return engine.recover(); });
        co_await recovering;
    } catch (...) {
        if (self) {
            networkRestoreFailed_ = true;
            connection_ = ProxyConnection::failed(korvane::tr(
                QStringLiteral("Could not restore network settings. Disconnect and retry before updating.")));
        }
    }
}

// Does nothing, and supersedes nothing, when connecting is not allowed. Otherwise the connecting
// state is published before the step gets its turn in the queue.
QCoro::Task<> ConnectionQueue::run(QString membershipId, Target target, bool keepSid) {
    if (!canConnect()) {
        co_return;
    }
    // Makes earlier requests stale. If one run took 5 and a second takes 6, the first step finds 6
    // where it expects 5 and stops at its next check.
    const auto generation = ++generation_;
    watchExit(false);
    connection_ = ProxyConnection::connecting(membershipId, target);
    owner_.connectionChanged();
    const QPointer<ConnectionQueue> self(this);
    auto step = serial_.run([self, generation, membershipId, target, keepSid] {
        return self ? self->connectStep(generation, membershipId, target, keepSid) : nothingToDo();
    });
    co_await step;
}

QCoro::Task<> ConnectionQueue::reconnect(bool keepSid) {
    if (connection_.status() == ConnectionStatus::connected) {
        // A connected state is built with both the id and the target, so the dereferences hold.
        // run takes them by value, which matters because it replaces connection_ while still using
        // them.
        auto reconnecting = run(*connection_.membershipId(), *connection_.target(), keepSid);
        co_await reconnecting;
    }
}

// Fetches credentials, applies the endpoint, then confirms an exit address before reporting
// connected. Failures on the way leave the try block and share the cleanup below it.
QCoro::Task<> ConnectionQueue::connectStep(quint64 generation, QString membershipId, Target target, bool keepSid) {
    const QPointer<ConnectionQueue> self(this);
    // self is tested first because generation_ cannot be read once the queue is gone. The check is
    // repeated after each wait, as either may have changed meanwhile.
    const auto stale = [&] { return !self || generation_ != generation; };
    if (stale()) {
        co_return;
    }
    // co_await is not allowed inside a catch handler, so the exception is kept here and the
    // cleanup that must wait runs after the block.
    std::exception_ptr failure;
    try {
        auto fetching = api_.credentials(membershipId);
        const auto credentials = co_await fetching;
        if (stale()) {
            co_return;
        }
        // endpoint_ still describes the previous connection here. Without a session id in it, as
        // after a rotating or ISP connection, keepSid has nothing to keep and a new id is made.
        const QString sid =
            keepSid && endpoint_ && endpoint_->sessionId() ? QString::fromStdString(*endpoint_->sessionId()) : newSid();
        auto next = toEndpoint(credentials, target, owner_.settings(), sid);
        if (!next) {
            throw std::runtime_error("no gateway endpoint for this target");
        }
        // Reset before applying, so that a rejection seen after the exit lookup belongs to this
        // attempt. onRejected only sets the flag while the state is connecting.
        rejected_ = false;
        auto applying = engine_.apply(*next);
        co_await applying;
        // A disconnect or another target meanwhile: the newer step clears or
        // replaces what was applied, and no exit lookup goes through it.
        if (stale()) {
            co_return;
        }
        endpoint_ = std::move(next);
        std::optional<ExitInfo> exit;
        auto checking = exitInto(engine_, exit);
        co_await checking;
        if (stale()) {
            co_return;
        }
        if (!exit) {
            throw ConnectFailure(rejected_ ? rejectedMessage() : noExitMessage(target));
        }
        connection_ = ProxyConnection(ProxyConnection::Fields{
            .status = ConnectionStatus::connected,
            .membershipId = membershipId,
            .target = target,
            .since = QDateTime::currentDateTime(),
            .exitIp = exit->ip(),
            .exitCountry = exit->country(),
        });
        owner_.connectionChanged();
        watchExit(true);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    // Only the queue's destruction skips the clear. A superseded step still undoes what it may
    // have applied, then leaves the state to the newer request.
    if (!self) {
        co_return;
    }
    endpoint_.reset();
    auto clearing = clearEngine();
    const bool cleared = !(co_await clearing).failure;
    if (stale()) {
        co_return;
    }

    QString message;
    bool unauthorized = false;
    // Rethrown only to choose the message by type. Errors without a message meant for the user,
    // such as a missing endpoint or random source, get the general one.
    try {
        std::rethrow_exception(failure);
    } catch (const ConnectFailure& e) {
        message = e.message();
    } catch (const ApiException& e) {
        message = e.message();
        unauthorized = e.code() == ApiErrorCode::unauthorized;
    } catch (const SystemProxyException& e) {
        message = korvane::trNative(e.message());
    } catch (...) {
        message = korvane::tr(QStringLiteral("Could not connect. Try again."));
    }
    if (unauthorized) {
        // Signed out in memory even when that cannot be written; the connect
        // failure is what the caller learns, and only through the state.
        auto signingOut = failureOf(owner_.signOutRefusedKey());
        co_await signingOut;
        // If something newer was asked of the queue during the sign-out, this failure must not
        // overwrite its state.
        if (stale()) {
            co_return;
        }
    }
    if (!cleared) {
        // The system proxy may still point at our proxy: say what to retry and
        // refuse to connect until a disconnect restores it.
        networkRestoreFailed_ = true;
        message = disconnectRestoreMessage();
    }
    connection_ = ProxyConnection::failed(message);
    owner_.connectionChanged();
}

// Not held back by canConnect, because a successful disconnect is what lifts
// networkRestoreFailed_. The shown state stays as it was until the step has tried the clear.
QCoro::Task<> ConnectionQueue::disconnect() {
    if (owner_.disposed()) {
        co_return;
    }
    const auto generation = ++generation_;
    watchExit(false);
    const QPointer<ConnectionQueue> self(this);
    auto step = serial_.run([self, generation] { return self ? self->disconnectStep(generation) : nothingToDo(); });
    co_await step;
}

QCoro::Task<> ConnectionQueue::disconnectStep(quint64 generation) {
    const QPointer<ConnectionQueue> self(this);
    if (generation_ != generation) {
        co_return;
    }
    auto clearing = clearEngine();
    const bool cleared = !(co_await clearing).failure;
    if (!self) {
        co_return;
    }
    // What the clear did to the engine is a fact whoever asked next.
    networkRestoreFailed_ = !cleared;
    if (cleared) {
        endpoint_.reset();
    }
    // A run asked during the clear has already published connecting, and that state must stand.
    if (generation_ == generation) {
        connection_ = cleared ? ProxyConnection::disconnected() : ProxyConnection::failed(disconnectRestoreMessage());
    }
    owner_.connectionChanged();
}

// While connecting, the flag is enough: connectStep reads it to pick its message. Once connected,
// no step is waiting to notice, so the failure is published at once and the cleanup queued.
void ConnectionQueue::onRejected() {
    rejected_ = true;
    if (connection_.status() != ConnectionStatus::connected) {
        return;
    }
    const auto generation = ++generation_;
    watchExit(false);
    connection_ = ProxyConnection::failed(rejectedMessage());
    owner_.connectionChanged();
    const QPointer<ConnectionQueue> self(this);
    // Nothing awaits this step, so rejectedStep reports a failed clear through the state. After a
    // successful one the failure published above simply stays.
    serial_.run([self, generation] { return self ? self->rejectedStep(generation) : nothingToDo(); });
}

QCoro::Task<> ConnectionQueue::rejectedStep(quint64 generation) {
    const QPointer<ConnectionQueue> self(this);
    if (generation_ != generation) {
        co_return;
    }
    endpoint_.reset();
    auto clearing = clearEngine();
    const bool cleared = !(co_await clearing).failure;
    // The system proxy still points at us: treat it as the failed restore it is.
    if (self && !cleared) {
        networkRestoreFailed_ = true;
        if (generation_ == generation) {
            connection_ = ProxyConnection::failed(disconnectRestoreMessage());
        }
        owner_.connectionChanged();
    }
}

// Starting an active QTimer would restart its interval, so a running one is left alone.
void ConnectionQueue::watchExit(bool on) {
    if (!on) {
        exitTimer_.stop();
    } else if (!exitTimer_.isActive()) {
        exitTimer_.start();
    }
}

QCoro::Task<> ConnectionQueue::recheckExit() {
    const QPointer<ConnectionQueue> self(this);
    // One lookup at a time: a tick that arrives while one is still unanswered is skipped.
    if (exitChecking_ || connection_.status() != ConnectionStatus::connected) {
        co_return;
    }
    exitChecking_ = true;
    // Identifies the connection being checked. If it began at 10:00:00 and a reconnect completes
    // at 10:00:05 during the lookup, the times differ and the old answer is dropped.
    const auto since = connection_.since();
    std::optional<ExitInfo> exit;
    // Through its own queue, so that dispose can wait for it.
    auto checking = checks_.run([&engine = engine_, &exit] { return exitInto(engine, exit); });
    co_await checking;
    if (!self) {
        co_return;
    }
    // Cleared before the early returns below, or one unanswered lookup would end all later checks.
    exitChecking_ = false;
    // No answer leaves the connection as it is; a recheck never turns it into a failure.
    if (!exit || owner_.disposed()) {
        co_return;
    }
    if (connection_.status() == ConnectionStatus::connected && connection_.since() == since &&
        (connection_.exitIp() != exit->ip() || connection_.exitCountry() != exit->country())) {
        connection_ = connection_.withExit(exit->ip(), exit->country());
        owner_.connectionChanged();
    }
}

// Refusals are thrown to whoever awaits the task. An automatic update needs the disconnected state
// exactly, so a failed connection holds it back as well.
QCoro::Task<> ConnectionQueue::prepareForUpdate(std::function<QCoro::Task<>()> step, bool automatic) {
    if (automatic && connection_.status() != ConnectionStatus::disconnected) {
        throw StateError(QStringLiteral("Automatic updates wait until Korvane is disconnected."));
    }
    if (preparingUpdate_) {
        throw StateError(QStringLiteral("An update is already being prepared."));
    }
    preparingUpdate_ = true;
    // Makes connect and disconnect steps still pending stale. The number is not kept, since
    // preparationStep does not compare it and a later disconnect cannot cancel the preparation.
    ++generation_;
    watchExit(false);
    owner_.connectionChanged();
    const QPointer<ConnectionQueue> self(this);
    std::exception_ptr failure;
    try {
        auto preparation =
            serial_.run([self, step = std::move(step)] { return self ? self->preparationStep(step) : nothingToDo(); });
        co_await preparation;
    } catch (...) {
        // Held back so that preparingUpdate_ is lowered on success and failure alike; left raised,
        // it would block connecting and further preparations.
        failure = std::current_exception();
    }
    if (self) {
        preparingUpdate_ = false;
        owner_.connectionChanged();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The given step runs inside this queue slot, after the engine is cleared and disconnected is
// published, so steps queued meanwhile wait until it has finished.
QCoro::Task<> ConnectionQueue::preparationStep(std::function<QCoro::Task<>()> step) {
    const QPointer<ConnectionQueue> self(this);
    auto clearing = clearEngine();
    const std::exception_ptr failure = (co_await clearing).failure;
    if (!self) {
        co_return;
    }
    if (failure) {
        networkRestoreFailed_ = true;
        connection_ = ProxyConnection::failed(
            korvane::tr(QStringLiteral("Could not restore network settings. Retry disconnecting before updating.")));
        owner_.connectionChanged();
        std::rethrow_exception(failure);
    }
    endpoint_.reset();
    networkRestoreFailed_ = false;
    connection_ = ProxyConnection::disconnected();
    owner_.connectionChanged();
    // step is this coroutine's own copy, which keeps the callable and its captures alive while the
    // task it returned is awaited.
    auto running = step();
    co_await running;
}

// Ends the sources of new work, the timer and the rejection signal. Steps already queued still
// run.
void ConnectionQueue::stop() {
    exitTimer_.stop();
    QObject::disconnect(rejectedSub_);
}

QCoro::Task<> ConnectionQueue::close() {
    stop();
    // Behind every step queued before it, the boot's recover included.
    auto clearing = failureOf(serial_.run([&engine = engine_] { return engine.clear(); }));
    co_await clearing;
}

// An empty step at the tail of each queue finishes only after those ahead of it. This waits
// without clearing the engine or preventing new work, which is what stop is for.
QCoro::Task<> ConnectionQueue::drain() {
    const QPointer<ConnectionQueue> self(this);
    auto steps = serial_.run(nothingToDo);
    co_await steps;
    if (!self) {
        co_return;
    }
    auto checks = checks_.run(nothingToDo);
    co_await checks;
}

} // namespace korvane
