/*
 * Checks how a gateway endpoint is built, how session ids come out, and how the connection queue
 * behaves over a fake owner, API and engine. The tests of overlapping work hold a step at a gate,
 * change the settings or queue a newer step, then open the gate and await the tasks. Results are
 * read from the queue's connection, from what the fake engine recorded, and from the owner's
 * counters. Steps start only from the event loop, so a test must spin until a gate has a waiter
 * before it relies on the step having got that far.
 */
#include "app/state/connection_queue.h"

#include "app/data/format.h"
#include "app/state/testing/controller_fakes.h"
#include "app/testing/wait_task.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

namespace korvane {
namespace {

using testing::address;
using testing::FakeApi;
using testing::FakeEngine;
using testing::Gate;
using testing::place;
using testing::spinUntil;

// Takes the task by value, so a task kept in a variable has to be moved in and cannot be awaited
// twice.
constexpr auto await = [](auto task) { return testing::waitForTask(std::move(task)); };

// ---------------------------------------------------------------- endpoint and session id

TEST(ToEndpoint, FollowsTargetKindSessionModeAndEntryPoint) {
    // The entry point "blank" is offered but has an empty host, unlike "us" below, which is not
    // offered at all. Both must fall back to the main host.
    const ProxyCredentials credentials{
        .type = ProductType::residential,
        .host = QStringLiteral("gw.example"),
        .port = 7000,
        .username = QStringLiteral("base"),
        .password = QStringLiteral("pw"),
        .entryPoints = {{QStringLiteral("eu"), QStringLiteral("eu.gw.example")}, {QStringLiteral("blank"), QString()}},
        .stickySession = true};
    const auto defaults = ProxySettings::defaults();
    const auto rotating = defaults.copyWith({.sessionMode = SessionMode::rotating});
    const auto withEntry = [&](const QString& key) {
        auto json = defaults.toJson();
        json["entryPoint"] = key.toStdString();
        return ProxySettings::fromJson(json);
    };
    auto notSticky = credentials;
    notSticky.stickySession = false;
    const Target here = place(QStringLiteral("de"));

    struct Case {
        const char* name;
        // Held by reference, so the credentials must outlive the table.
        const ProxyCredentials& credentials;
        ProxySettings settings;
        std::string host;
        bool hasSession;
    } cases[] = {
        {"sticky allowed", credentials, defaults, "gw.example", true},
        {"sticky not allowed by plan", notSticky, defaults, "gw.example", false},
        {"rotating", credentials, rotating, "gw.example", false},
        {"entry point offered", credentials, withEntry(QStringLiteral("eu")), "eu.gw.example", true},
        {"entry point not offered", credentials, withEntry(QStringLiteral("us")), "gw.example", true},
        {"entry point without host", credentials, withEntry(QStringLiteral("blank")), "gw.example", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto endpoint = toEndpoint(c.credentials, here, c.settings, QStringLiteral("abcdefghijkl"));
        ASSERT_TRUE(endpoint);
        EXPECT_EQ(endpoint->host(), c.host);
        EXPECT_EQ(endpoint->port(), 7000);
        EXPECT_EQ(endpoint->password(), "pw");
        EXPECT_EQ(endpoint->sessionId().has_value(), c.hasSession);
        // The expected username follows the mode that results, not the one asked for. With
        // `notSticky` the settings still ask for a sticky session, but the plan refuses it, so the
        // username must equal a rotating one and carry no session id.
        const auto effective =
            c.settings.copyWith({.sessionMode = c.hasSession ? SessionMode::sticky : SessionMode::rotating});
        EXPECT_EQ(QString::fromStdString(endpoint->username()),
                  buildResidentialUsername(QStringLiteral("base"), place(QStringLiteral("de")), effective,
                                           QStringLiteral("abcdefghijkl")));
        EXPECT_EQ(endpoint->bypassList().size(), static_cast<std::size_t>(defaults.bypassList().size()));
    }

    // The same credentials and defaults gave a residential target a session; an ISP target must
    // get none, and its username is the address id itself.
    const auto ispEndpoint =
        toEndpoint(credentials, IspTarget(address(QStringLiteral("ip-42"))), defaults, QStringLiteral("abcdefghijkl"));
    ASSERT_TRUE(ispEndpoint);
    EXPECT_EQ(ispEndpoint->username(), "ip-42");
    EXPECT_EQ(ispEndpoint->host(), "gw.example");
    EXPECT_FALSE(ispEndpoint->sessionId());
}

TEST(NewSid, IsTwelveCharactersFromTheAlphabetAndFresh) {
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const auto sid = newSid();
        ASSERT_EQ(sid.size(), 12);
        for (const QChar ch : sid) {
            EXPECT_TRUE((ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9')) << sid.toStdString();
        }
        seen.insert(sid);
    }
    // The set drops duplicates, so 200 entries mean no id was repeated. With 36 possible
    // characters in 12 places, evenly drawn ids practically never collide by chance.
    EXPECT_EQ(seen.size(), 200U);
}

// ---------------------------------------------------------------- the queue and its owner

// An owner that only keeps what the queue reads and counts what it is told.
class FakeOwner final : public ConnectionOwner {
public:
    [[nodiscard]] bool mayConnect() const override { return allowed && !ended; }
    [[nodiscard]] const ProxySettings& settings() const override { return current; }
    void connectionChanged() override { ++notices; }
    [[nodiscard]] bool disposed() const override { return ended; }
    QCoro::Task<> signOutRefusedKey() override {
        ++signOuts;
        // The sign-out is counted before it waits here, so a test can act while it is under way.
        // Without a gate it ends at once.
        if (signOutGate != nullptr) {
            co_await *signOutGate;
        }
    }

    bool allowed = true;
    bool ended = false;
    ProxySettings current = ProxySettings::defaults();
    Gate* signOutGate = nullptr;
    int notices = 0;
    int signOuts = 0;
};

// Long enough that no recheck comes during a test.
constexpr std::chrono::milliseconds noRecheck = std::chrono::hours(1);

// A queue over fakes, with nothing of a controller: no store, boot or plans.
class ConnectionQueueTest : public ::testing::Test {
protected:
    // Gates local to a test body are already destroyed here, so a test must open them and await
    // its tasks before it returns.
    void TearDown() override {
        EXPECT_TRUE(spinUntil([this] { return queue.idle(); }));
    }

    // Holds the next credentials request at the gate, then answers with `make`.
    void holdCredentials(Gate& gate, std::function<ProxyCredentials()> make = {}) {
        // Without `make` the fake's usual answer is given, so the request is only delayed. The
        // gate is passed by pointer and must outlive the request.
        api.credentialsOf.push(make ? std::move(make) : api.credentialsOf.fallback, &gate);
    }

    FakeOwner owner;
    FakeApi api;
    FakeEngine engine;
    // Declared last, so it is destroyed before the owner, API and engine it refers to.
    ConnectionQueue queue{owner, api, engine, noRecheck};
};

// Only a connected state reconnects on a settings change, so a change made
// while connecting must still be in the endpoint that the step builds.
TEST_F(ConnectionQueueTest, TheSettingsAreReadWhenTheEndpointIsBuilt) {
    Gate credentials;
    holdCredentials(credentials);
    auto connecting = queue.run(QStringLiteral("a"), place(QStringLiteral("de")));
    // A waiter at the gate shows that the step has started and is still without credentials, so
    // its endpoint cannot have been built yet.
    ASSERT_TRUE(spinUntil([&] { return credentials.waiting() > 0; }));
    owner.current = owner.current.copyWith({.bypassList = QStringList{QStringLiteral("*.intranet.test")}});
    credentials.open();
    await(std::move(connecting));
    ASSERT_EQ(queue.connection().status(), ConnectionStatus::connected);
    ASSERT_EQ(engine.applied.size(), 1U);
    EXPECT_EQ(engine.applied.front().bypassList(), std::vector<std::string>{"*.intranet.test"});
}

TEST_F(ConnectionQueueTest, NothingStartsWhileTheOwnerOrAFailedRestoreForbidsIt) {
    struct Case {
        const char* name;
        std::function<void(FakeOwner&, FakeEngine&, ConnectionQueue&)> arrange;
        ConnectionStatus status;
    } cases[] = {
        {"the owner forbids it", [](FakeOwner& o, FakeEngine&, ConnectionQueue&) { o.allowed = false; },
         ConnectionStatus::disconnected},
        {"the owner has ended", [](FakeOwner& o, FakeEngine&, ConnectionQueue&) { o.ended = true; },
         ConnectionStatus::disconnected},
        {"the restore failed",
         [](FakeOwner&, FakeEngine& e, ConnectionQueue& q) {
             e.failRecover = true;
             await(q.recover());
         },
         ConnectionStatus::error},
    };
    for (const auto& kase : cases) {
        SCOPED_TRACE(kase.name);
        // Each case gets its own owner, engine and queue, so a failed restore or a cleared flag
        // does not carry over to the next one.
        FakeOwner caseOwner;
        FakeEngine caseEngine;
        ConnectionQueue caseQueue(caseOwner, api, caseEngine, noRecheck);
        kase.arrange(caseOwner, caseEngine, caseQueue);
        EXPECT_FALSE(caseQueue.canConnect());
        await(caseQueue.run(QStringLiteral("a"), place(QStringLiteral("de"))));
        EXPECT_EQ(caseQueue.connection().status(), kase.status);
        EXPECT_TRUE(caseEngine.applied.empty());
        // This holds for the failed restore too: its error status is expected without a notice to
        // the owner.
        EXPECT_EQ(caseOwner.notices, 0);
        // TearDown watches only the fixture's queue, so this one must be idle before it goes out
        // of scope.
        EXPECT_TRUE(spinUntil([&] { return caseQueue.idle(); }));
    }
}

// A failing step that a newer request overtook still clears what it may
// have applied; the newer step then sets the engine up again.
TEST_F(ConnectionQueueTest, AFailingStepThatANewerOneOvertookStillClearsTheEngine) {
    Gate credentials;
    holdCredentials(credentials, []() -> ProxyCredentials {
        throw ApiException(ApiErrorCode::server, QStringLiteral("The service is unavailable."));
    });
    auto first = queue.run(QStringLiteral("a"), place(QStringLiteral("de")));
    ASSERT_TRUE(spinUntil([&] { return credentials.waiting() > 0; }));
    // Queued while the first step is held. The failing answer serves one request only, so this
    // step gets the usual credentials.
    auto second = queue.run(QStringLiteral("a"), place(QStringLiteral("fr")));
    credentials.open();
    await(std::move(first));
    await(std::move(second));
    // The one clear belongs to the failed first step; the successful second step adds none.
    EXPECT_EQ(engine.clears, 1);
    ASSERT_EQ(queue.connection().status(), ConnectionStatus::connected);
    EXPECT_EQ(queue.connection().target()->residential()->country()->code(), QStringLiteral("fr"));
    ASSERT_EQ(engine.applied.size(), 1U);
    EXPECT_NE(engine.applied.front().username().find("country-fr"), std::string::npos)
        << engine.applied.front().username();
}

// The owner signs out once; a disconnect asked meanwhile has the last word.
TEST_F(ConnectionQueueTest, AStepOvertakenWhileTheOwnerSignsOutLeavesTheStateToTheNewerOne) {
    api.credentialsOf.push([]() -> ProxyCredentials {
        throw ApiException(ApiErrorCode::unauthorized, QStringLiteral("Invalid API key"));
    });
    Gate signOut;
    owner.signOutGate = &signOut;
    auto connecting = queue.run(QStringLiteral("a"), place(QStringLiteral("de")));
    ASSERT_TRUE(spinUntil([&] { return signOut.waiting() > 0; }));
    EXPECT_EQ(engine.clears, 1);
    Gate clear;
    // Set only after the failed connect has cleared the engine, so it holds the disconnect's clear
    // alone.
    engine.clearGate = &clear;
    auto disconnecting = queue.disconnect();
    signOut.open();
    await(std::move(connecting));
    // Steps run one at a time, so a waiter here means the connect step is over while the
    // disconnect has not yet set its state.
    ASSERT_TRUE(spinUntil([&] { return clear.waiting() > 0; }));
    // The overtaken step ended without showing its failure.
    EXPECT_EQ(queue.connection().status(), ConnectionStatus::connecting);
    clear.open();
    await(std::move(disconnecting));
    EXPECT_EQ(owner.signOuts, 1);
    EXPECT_EQ(queue.connection().status(), ConnectionStatus::disconnected);
    // One clear from the refused connect and one from the disconnect.
    EXPECT_EQ(engine.clears, 2);
    EXPECT_TRUE(queue.canConnect());
}

} // namespace
} // namespace korvane
