/*
 * Scripts decide what an API call answers and gates decide when: a FakeApi operation that takes an
 * argument records it, then draws its result from a Script, which may first wait at a Gate.
 * FakeEngine uses plain flags and gate pointers instead, and it reads a failure flag only after
 * the gate, so a test can still change the outcome of a call it is holding. Gates are kept by raw
 * pointer, so each must outlive the calls waiting at it. Opening one resumes its waiters on the
 * caller's stack, while spinUntil turns the event loop for work that needs it.
 */
#pragma once
// Hand-made stand-ins for the controller's collaborators: a service API and a
// proxy engine whose answers and timing the test decides.

#include "app/data/api.h"
#include "app/proxy/exit_check.h"
#include "app/proxy/local_proxy.h"
#include "app/proxy/proxy_engine.h"
#include "app/proxy/system_proxy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <coroutine>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace korvane::testing {

// Memberships, catalogues and a session as the fakes hand them out.
inline Membership residential(const QString& id, MembershipStatus status = MembershipStatus::active,
                              ResidentialPool pool = ResidentialPool::full) {
    // The id doubles as the name, and expiresAt is the moment of the call, so two memberships made
    // with the same id can differ in that field.
    return Membership(ResidentialMembership(
        MembershipBase::Fields{.id = id, .name = id, .status = status, .expiresAt = QDateTime::currentDateTime()}, pool,
        std::nullopt));
}

inline Membership isp(const QString& id) {
    return Membership(IspMembership(
        MembershipBase::Fields{
            .id = id, .name = id, .status = MembershipStatus::active, .expiresAt = QDateTime::currentDateTime()},
        1, {QStringLiteral("us")}));
}

inline MembershipCatalog catalogOf(std::vector<Membership> memberships) {
    return MembershipCatalog{std::move(memberships), {}};
}

// The user has the same id and email as the one FakeApi::me() answers by default; only the key
// varies between sessions.
inline Session session(const QString& key = QStringLiteral("k0000000000000000000000000000000")) {
    return Session(User(User::Fields{.id = QStringLiteral("u1"), .email = QStringLiteral("a@b.c")}), key,
                   QDateTime::currentDateTime());
}

// Targets: a country, or a city in it; an ISP plan's address.
inline ResidentialTarget place(const QString& code, const QString& city = {}) {
    // place("de", "berlin") gives the country de, named DE, and the city berlin; without a city
    // the field stays nullopt instead of holding a GeoCity with an empty id.
    return ResidentialTarget(GeoCountry(code, code.toUpper()), std::nullopt,
                             city.isEmpty() ? std::nullopt : std::optional<GeoCity>(GeoCity(city, city, std::nullopt)),
                             std::nullopt);
}

inline IspIp address(const QString& id) {
    return IspIp(IspIp::Fields{.id = id, .country = QStringLiteral("us"), .isp = QStringLiteral("Net")});
}

// Holds back whoever awaits it until the test opens it.
class Gate final {
public:
    Gate() = default;
    // A copy would hold the same coroutine handles, and opening both gates would resume a
    // coroutine twice.
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // The awaiter holds only a pointer: g++ 12 may copy an awaited object.
    struct Awaiter {
        Gate* gate;
        // Once opened, a gate stays open: later awaiters pass without suspending and are not
        // counted by waiting().
        [[nodiscard]] bool await_ready() const noexcept { return gate->open_; }
        void await_suspend(std::coroutine_handle<> waiter) const { gate->waiters_.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    [[nodiscard]] Awaiter operator co_await() noexcept { return Awaiter{this}; }

    void open() {
        // Set before anyone is resumed, so a coroutine that awaits this gate again while running
        // below passes straight through.
        open_ = true;
        // The handles move to a local list, so waiting() is already 0 when the first waiter runs
        // and a nested open() resumes nobody twice. The clear() makes the moved-from vector
        // certainly empty.
        auto resumed = std::move(waiters_);
        waiters_.clear();
        for (auto waiter : resumed) {
            // Waiters run here in the order they arrived, each up to its next suspension or its
            // end, before open() returns.
            waiter.resume();
        }
    }
    [[nodiscard]] std::size_t waiting() const { return waiters_.size(); }

private:
    bool open_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
};

// Runs the event loop until the condition holds; false on time-out. The
// bound only ends a wait that would never end: a loaded machine under the
// sanitizers takes seconds for each stand-in program a step starts.
inline bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 120'000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds without turning
    // the event loop.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns as soon as nothing is pending, so without this pause the loop
        // would keep a processor busy.
        QThread::msleep(1);
    }
    return true;
}

// The next answers of one operation, in order; an empty script answers the default.
template <typename T>
struct Script {
    struct Answer {
        std::function<T()> make;
        Gate* gate = nullptr;
    };
    std::deque<Answer> answers;
    std::function<T()> fallback;
    // Counts calls as they start, including those still held at a gate and those that end in a
    // failure.
    int calls = 0;

    void push(std::function<T()> make, Gate* gate = nullptr) { answers.push_back({std::move(make), gate}); }

    // The answer is taken before any waiting, so answers go to calls in call order whatever order
    // the gates open in. After push(a, &gate) and push(b), the first call waits with a while the
    // second gets b at once.
    QCoro::Task<T> next() {
        ++calls;
        Answer answer{fallback, nullptr};
        if (!answers.empty()) {
            answer = std::move(answers.front());
            answers.pop_front();
        }
        if (answer.gate != nullptr) {
            co_await *answer.gate;
        }
        // make runs only after the gate, so it sees the test's state at that moment, and what it
        // throws becomes the task's failure.
        co_return answer.make();
    }
};

class FakeApi final : public KorvaneApi {
public:
    FakeApi() {
        user.fallback = [] { return User(User::Fields{.id = QStringLiteral("u1"), .email = QStringLiteral("a@b.c")}); };
        // There is no default session: a test that verifies a key must push an answer first, or
        // the task fails with this error.
        verify.fallback = []() -> Session { throw std::logic_error("no answer scripted"); };
        catalog.fallback = [] { return MembershipCatalog{}; };
        credentialsOf.fallback = [] {
            return ProxyCredentials{.type = ProductType::residential,
                                    .host = QStringLiteral("gw.example"),
                                    .port = 8000,
                                    .username = QStringLiteral("base"),
                                    .password = QStringLiteral("secret"),
                                    .entryPoints = {},
                                    .stickySession = true};
        };
    }

    void useSession(const std::optional<Session>& session) override {
        // Only the key is kept; a call without a session clears it.
        currentKey = session ? std::optional<QString>(session->apiKey()) : std::nullopt;
    }
    QCoro::Task<Session> verifyApiKey(QString key) override {
        // Recorded before the script is asked, so a test can see the request while its answer is
        // still held.
        verifiedKeys.push_back(key);
        return verify.next();
    }
    QCoro::Task<User> me() override { return user.next(); }
    QCoro::Task<MembershipCatalog> memberships() override { return catalog.next(); }
    QCoro::Task<ProxyCredentials> credentials(QString membershipId) override {
        credentialRequests.push_back(membershipId);
        return credentialsOf.next();
    }
    // These are not coroutines, so the exception leaves the call itself, before there is a task to
    // await.
    QCoro::Task<std::vector<GeoCountry>> countries() override { throw std::logic_error("not used"); }
    QCoro::Task<std::vector<GeoRegion>> regions(QString) override { throw std::logic_error("not used"); }
    QCoro::Task<std::vector<GeoCity>> cities(QString, std::optional<QString>) override {
        throw std::logic_error("not used");
    }
    QCoro::Task<std::vector<GeoSearchResult>> searchGeo(QString) override { throw std::logic_error("not used"); }
    QCoro::Task<std::vector<IspIp>> ispIps(QString) override { throw std::logic_error("not used"); }

    std::optional<QString> currentKey;
    std::vector<QString> credentialRequests;
    std::vector<QString> verifiedKeys;
    Script<Session> verify;
    Script<User> user;
    Script<MembershipCatalog> catalog;
    Script<ProxyCredentials> credentialsOf;
};

// Records what the controller asks of the engine; each operation can be held
// at a gate or made to fail.
class FakeEngine final : public ProxyEngine {
public:
    QCoro::Task<void> apply(GatewayEndpoint endpoint) override {
        // Recorded before the gate and the failure, so held and failed attempts are listed too.
        applied.push_back(endpoint);
        if (applyGate != nullptr) {
            co_await *applyGate;
        }
        if (failApply) {
            throw SystemProxyException(QStringLiteral("Could not change the system proxy (reg add: denied)"));
        }
        // Reached only on success; a failed apply leaves the earlier port. Failed attempts still
        // count: if the first apply fails and the second succeeds, the port is 4002, not 4001.
        port_ = 4000 + static_cast<int>(applied.size());
    }
    QCoro::Task<void> clear() override {
        ++clears;
        if (clearGate != nullptr) {
            co_await *clearGate;
        }
        // A failed clear leaves port_ set, so port() goes on reporting the proxy as running.
        if (failClear) {
            throw SystemProxyException(QStringLiteral("Could not remove proxy setting."));
        }
        port_.reset();
    }
    // Leaves port_ alone, whether it succeeds or fails.
    QCoro::Task<void> recover() override {
        ++recovers;
        if (recoverGate != nullptr) {
            co_await *recoverGate;
        }
        if (failRecover) {
            throw SystemProxyException(QStringLiteral("Could not remove proxy setting."));
        }
        co_return;
    }
    QCoro::Task<ExitInfo> checkExit() override {
        ++exitChecks;
        if (exitGate != nullptr) {
            co_await *exitGate;
        }
        if (!exit) {
            throw ExitCheckException("IP check returned no address");
        }
        // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
        co_return ExitInfo(*exit);
    }
    [[nodiscard]] std::optional<int> port() const override { return port_; }

    // Raises the signal at a moment the test picks; directly connected slots have run when it
    // returns.
    void reject() { emit rejected(); }

    std::vector<GatewayEndpoint> applied;
    int clears = 0;
    int recovers = 0;
    int exitChecks = 0;
    // Unlike a scripted answer, a flag is not used up: it fails each call until the test resets
    // it.
    bool failApply = false;
    bool failClear = false;
    bool failRecover = false;
    // Reset it to make checkExit() fail as if no address had come back.
    std::optional<ExitInfo> exit = ExitInfo(QStringLiteral("203.0.113.7"), QStringLiteral("de"));
    // Null means the operation does not wait. The engine does not own these gates.
    Gate* applyGate = nullptr;
    Gate* clearGate = nullptr;
    Gate* recoverGate = nullptr;
    Gate* exitGate = nullptr;

private:
    std::optional<int> port_;
};

} // namespace korvane::testing
