/*
 * Runs an AppController against a fake API, a fake engine and a real PersistentStore in a
 * temporary folder, then checks the state it shows, the calls that reached the engine and what the
 * store reads back. A test usually seeds the store and the fake catalogue first, boots through
 * start() or signedIn(), and then awaits operations one by one. Where two operations must overlap,
 * a Gate holds a fake's answer until the test opens it, so the order comes from the gate and not
 * from timing. The controller refers to the fakes and the store, so it has to settle and end
 * before they do.
 */
#include "app/state/app_controller.h"

#include "app/controller_for_updates.h"
#include "app/state/testing/controller_fakes.h"
#include "platform/prefs_store.h"
#include "app/testing/wait_task.h"
#include "tools/testsupport/test_env.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace korvane {
namespace {

using testing::FakeApi;
using testing::FakeEngine;
using testing::Gate;
using testing::spinUntil;

using testing::address;
using testing::catalogOf;
using testing::isp;
using testing::place;
using testing::residential;
using testing::session;

// Takes the task by value and moves it on, because a QCoro task cannot be copied: a named task is
// passed with std::move and is spent afterwards. An exception from the task comes out of this
// call, which the EXPECT_THROW checks build on.
constexpr auto await = [](auto task) { return testing::waitForTask(std::move(task)); };

// A controller over fakes and a store in a temporary folder.
class ControllerTest : public ::testing::Test {
protected:
    // Held by pointer so that ControllerStoreTest can build its store in another way, after it has
    // changed the environment.
    void SetUp() override { store = std::make_unique<PersistentStore>(dir.path()); }
    void TearDown() override {
        // Null in tests that build their own local controllers, and after a test has reset it.
        if (controller) {
            EXPECT_TRUE(spinUntil([this] { return controller->settled(); }));
        }
    }

    // Returns once the boot phase is over, which is earlier than the end of the start-up: with a
    // stored session the plans may still be loading. The exit recheck keeps its default of 15
    // seconds, so tests that need one call recheckExit() themselves.
    AppController& start(bool suppress = false) {
        // A coroutine lambda reads its captures from the closure object, not from its own frame.
        // The controller keeps the function as a member, so suppress is still there when the boot
        // asks for it.
        controller = std::make_unique<AppController>(api, engine, *store,
                                                     ControllerTimings{.bootMinimum = std::chrono::milliseconds(30)},
                                                     [suppress]() -> QCoro::Task<bool> { co_return suppress; });
        // Connected after the constructor, so a notification sent from inside it is not counted.
        QObject::connect(controller.get(), &AppController::changed, [this] { ++notifications; });
        EXPECT_TRUE(spinUntil([this] { return controller->authPhase() != AuthPhase::booting; }));
        return *controller;
    }

    // Signed in with these memberships, the first one active.
    AppController& signedIn(Memberships memberships) {
        // The fallback answers the loads for which no answer was pushed. It owns a copy of the
        // list, since loads go on after this method has returned.
        api.catalog.fallback = [memberships] { return catalogOf(memberships); };
        // Both records must be stored before start(), because the boot reads them to find out who
        // is signed in and which plan to route to. The list must not be empty and its first plan
        // must be usable, or the wait below runs out.
        await(store->writeSession(session()));
        await(store->writeActiveMembership(memberships.front().id()));
        auto& c = start();
        // The boot phase ends before the plans are loaded, so the active plan has to be waited for
        // separately.
        EXPECT_TRUE(spinUntil([&] { return c.activeMembership() != nullptr; }));
        return c;
    }

    // From now on every write to the preferences fails: a folder stands
    // where the file goes.
    // A file where the stores' folder was: no write can land, even as root
    // (a folder in place of the file alone is now set aside as damage).
    void breakPreferences() const {
        // The folder has to go first, as a file cannot be made under a name that a folder holds.
        // Nothing puts the folder back, so whatever a test needs stored must be written before
        // this call.
        std::filesystem::remove_all(dir.path());
        std::ofstream(dir.path()) << "not a folder";
    }

    // The order of these members is a lifetime rule. Members end in reverse order, so the
    // controller goes before the engine, the API and the store it refers to, and the folder
    // outlives the store.
    korvane::testing::TempDir dir;
    std::unique_ptr<PersistentStore> store;
    FakeApi api;
    FakeEngine engine;
    std::unique_ptr<AppController> controller;
    // Counts changed() from controllers made by start(). Tests compare it with a value taken just
    // before the step, since the boot notifies too.
    int notifications = 0;
};

// ---------------------------------------------------------------- boot, sign-in, memberships

TEST_F(ControllerTest, BootWithoutSessionEndsSignedOutAfterTheMinimum) {
    // Started before the controller is made, so the measured time covers the whole boot; the 30
    // below is the bootMinimum that start() passes.
    QElapsedTimer timer;
    timer.start();
    auto& c = start();
    EXPECT_GE(timer.elapsed(), 30);
    EXPECT_EQ(c.authPhase(), AuthPhase::signedOut);
    EXPECT_EQ(api.catalog.calls, 0);
    // The restore of the system proxy runs at boot even when nobody is signed in, because an
    // earlier run may have left the proxy set.
    EXPECT_EQ(engine.recovers, 1);
}

// A failed restore does not stop the boot: start() still returns. It leaves an error on the
// connection and a bar on connecting, which lasts until a disconnect succeeds.
TEST_F(ControllerTest, FailedRestoreAtBootForbidsConnecting) {
    engine.failRecover = true;
    auto& c = start();
    EXPECT_FALSE(c.canConnect());
    EXPECT_TRUE(c.networkRestoreFailed());
    EXPECT_EQ(c.connection().status(), ConnectionStatus::error);
    EXPECT_EQ(*c.connection().message(),
              QStringLiteral("Could not restore network settings. Disconnect and retry before updating."));
}

// Stores in a private data home, so the data-protection key is the test's own.
class ControllerStoreTest : public ControllerTest {
protected:
    // Replaces the base set-up instead of calling it. The variable must be set before the store is
    // built, because the constructor without a path finds its folder through it.
    void SetUp() override {
        const QByteArray previous = qgetenv("XDG_DATA_HOME");
        // A null array means the variable was not set, an empty one that it was set to nothing.
        // Keeping the two apart lets the tear-down put back exactly what was there.
        previous_ = previous.isNull() ? std::nullopt : std::optional(previous);
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.path().string()));
        store = std::make_unique<PersistentStore>();
    }
    void TearDown() override {
        // The controller settles while the variable still names the test's folder, so work that is
        // still running does not see the data home change under it.
        ControllerTest::TearDown();
        if (previous_) {
            qputenv("XDG_DATA_HOME", *previous_);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }
    // Must name the file that the store without a path uses. If the two differed, the broken
    // records would go unread and the checks on them would pass for nothing.
    [[nodiscard]] std::filesystem::path preferences() const {
        return dir.path() / "io.korvane" / "Korvane" / "preferences.json";
    }

    std::optional<QByteArray> previous_;
};

TEST_F(ControllerStoreTest, BootReadsBrokenRecordsAsNothingAndConsumesTheSkipOnce) {
    api.catalog.fallback = [] { return catalogOf({residential("a")}); };
    await(store->writeSession(session()));
    // The automatic connection is switched on so that an engine without applies proves the skip;
    // with it off, nothing would connect anyway.
    await(store->writeSettings(ProxySettings::defaults().copyWith({.autoConnect = true})));
    await(store->writeActiveMembership(QStringLiteral("a")));
    {
        // Records broken by hand, and the one-off request of an install.
        platform::PreferencesStore raw(preferences());
        // This text does not parse at all, whereas the recent targets below are valid JSON whose
        // entries are unusable: an object without the rest of its fields and a plain number. Both
        // kinds of damage must read as nothing.
        raw.set("targets", "{not json");
        raw.set("recentTargets", R"([{"kind":"isp"},7])");
        raw.set("prefs.korvane.updates.v1.suppressReconnect", "true");
    }
    // Built here and not through start(), which passes a fixed answer: this test needs the
    // function that reads the stored skip request.
    controller = std::make_unique<AppController>(api, engine, *store, ControllerTimings{.bootMinimum = {}},
                                                 updateRestartRecord());
    auto& c = *controller;
    ASSERT_TRUE(spinUntil([&] { return c.activeMembership() != nullptr && c.settled(); }));
    EXPECT_TRUE(c.recentTargets().empty());
    EXPECT_FALSE(c.targetFor(QStringLiteral("a")));
    // Records next to the broken ones are still read: damage to one key does not cost the user the
    // others.
    EXPECT_TRUE(c.settings().autoConnect());
    EXPECT_TRUE(engine.applied.empty()); // skipped once
    // A new PreferencesStore reads the file afresh, so this sees what was written to disk. The
    // request must be gone, or the next start would skip its automatic connection as well.
    EXPECT_FALSE(platform::PreferencesStore(preferences()).get("prefs.korvane.updates.v1.suppressReconnect"));
}

// Signed in without a stored key, the screens would wait for a plan load
// that never comes.
TEST_F(ControllerStoreTest, SignInWhoseKeyCannotBeStoredEndsSignedOut) {
    // Booted while the folder is still whole, so the sign-in is the step that meets the failure.
    auto& c = start();
    // A file where the key's folder must be: no key can be read or made.
    std::ofstream(dir.path() / "korvane-data-protection") << "not a folder";
    // A load would succeed if it were asked for, so the zero calls below mean that none was asked
    // for.
    api.catalog.fallback = [] { return catalogOf({residential("a")}); };
    const int before = notifications;
    EXPECT_ANY_THROW(await(c.signIn(session())));
    EXPECT_EQ(c.authPhase(), AuthPhase::signedOut);
    EXPECT_FALSE(c.session());
    // The failed sign-in also takes its key back from the API, so later requests do not carry the
    // key of a session that does not exist.
    EXPECT_FALSE(api.currentKey);
    EXPECT_FALSE(c.memberships());
    EXPECT_EQ(api.catalog.calls, 0);
    EXPECT_GT(notifications, before);
    EXPECT_FALSE(await(store->readSession()));
}

// A stored plan wins while it is usable; otherwise a sole usable plan is taken. With "a" stored
// but expired and "b" usable, "b" becomes active. With "a" gone and both "b" and "c" usable there
// is no telling which one the user wants, so none is active.
TEST_F(ControllerTest, RoutingPicksTheStoredOrOnlyUsableMembership) {
    struct Case {
        const char* name;
        Memberships memberships;
        std::optional<QString> stored;
        std::optional<QString> active;
    } cases[] = {
        {"stored and usable", {residential("a"), residential("b")}, "b", "b"},
        {"stored expired, one usable", {residential("a", MembershipStatus::expired), residential("b")}, "a", "b"},
        {"stored gone, two usable", {residential("b"), residential("c")}, "a", std::nullopt},
        {"none stored, one usable",
         {residential("b"), residential("c", MembershipStatus::suspended)},
         std::nullopt,
         "b"},
        {"none usable", {residential("b", MembershipStatus::expired)}, std::nullopt, std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder, store and API for this case alone, so nothing stored by one row reaches the
        // next. They are declared before the controller and therefore outlive it.
        korvane::testing::TempDir caseDir;
        PersistentStore caseStore(caseDir.path());
        FakeApi caseApi;
        caseApi.catalog.fallback = [m = c.memberships] { return catalogOf(m); };
        await(caseStore.writeSession(session()));
        await(caseStore.writeActiveMembership(c.stored));
        AppController routed(caseApi, engine, caseStore, ControllerTimings{.bootMinimum = {}},
                             []() -> QCoro::Task<bool> { co_return false; });
        // This wait has to come first. The active id starts as none, so in the rows that expect
        // none the next wait alone could pass before the plans had arrived.
        ASSERT_TRUE(spinUntil([&] { return routed.memberships().has_value(); }));
        ASSERT_TRUE(spinUntil([&] { return routed.activeMembershipId() == c.active; }));
        // The store follows the state with a delay, hence the wait. In the row "stored gone, two
        // usable" it asks that the stale "a" is removed from the store too.
        EXPECT_TRUE(spinUntil([&] { return await(caseStore.readActiveMembership()) == c.active; }));
        EXPECT_TRUE(spinUntil([&] { return routed.settled(); }));
    }
}

TEST_F(ControllerTest, SignInActivatesTheOnlyUsableMembershipAndStoresTheSession) {
    auto& c = start();
    // One plan is usable and the other expired, so routing needs no choice from the user.
    api.catalog.fallback = [] { return catalogOf({residential("a"), residential("b", MembershipStatus::expired)}); };
    await(c.signIn(session()));
    EXPECT_EQ(c.authPhase(), AuthPhase::signedIn);
    EXPECT_EQ(c.activeMembershipId(), QStringLiteral("a"));
    EXPECT_EQ(api.currentKey, session().apiKey());
    const auto stored = await(store->readSession());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->apiKey(), session().apiKey());
}

// A load's answer counts only while its session lasts and no newer load has begun. An overtaken
// load ends without an error and returns an empty list.
TEST_F(ControllerTest, MembershipAnswersOvertakenBySignOutOrANewerLoadChangeNothing) {
    auto& c = signedIn({residential("a")});
    Gate slow;
    // The held answer is an empty list, which can be told from no list: had it been applied after
    // the sign-out, memberships() would hold a value.
    api.catalog.push([] { return catalogOf({}); }, &slow);
    auto reload = c.reloadMemberships();
    await(c.signOut());
    slow.open();
    EXPECT_TRUE(await(std::move(reload)).empty());
    EXPECT_EQ(c.authPhase(), AuthPhase::signedOut);
    EXPECT_FALSE(c.memberships());

    // Signed in again: an older, slower load must not clear the active plan.
    Gate older;
    // The pushed answer goes to the reload that starts first, and the load inside signIn() gets
    // the fallback. The gate opens after the sign-in has ended, so the older answer arrives last.
    api.catalog.push([] { return catalogOf({}); }, &older);
    api.catalog.fallback = [] { return catalogOf({residential("a")}); };
    auto first = c.reloadMemberships();
    await(c.signIn(session()));
    older.open();
    EXPECT_TRUE(await(std::move(first)).empty());
    EXPECT_EQ(c.activeMembershipId(), QStringLiteral("a"));
    ASSERT_TRUE(c.memberships());
    EXPECT_EQ(c.memberships()->size(), 1U);
}

// Messages for being offline or rate limited are shown as they came; server and validation
// failures get one general sentence, and their raw text must not reach the screen.
TEST_F(ControllerTest, MembershipFailuresBecomeTheirMessagesAndUnauthorizedSignsOut) {
    auto& c = signedIn({residential("a")});
    struct Case {
        ApiErrorCode code;
        QString shown;
    } cases[] = {
        {ApiErrorCode::network, QStringLiteral("offline")},
        {ApiErrorCode::rateLimited, QStringLiteral("slow down")},
        {ApiErrorCode::server, QStringLiteral("Could not load your memberships.")},
        {ApiErrorCode::validation, QStringLiteral("Could not load your memberships.")},
    };
    for (const auto& kase : cases) {
        SCOPED_TRACE(toString(kase.code).toStdString());
        api.catalog.push([code = kase.code, message = kase.shown]() -> MembershipCatalog {
            throw ApiException(code, code == ApiErrorCode::network || code == ApiErrorCode::rateLimited
                                         ? message
                                         : QStringLiteral("raw"));
        });
        // The empty result tells the caller that this load brought nothing; it says nothing about
        // the plans still held in memberships().
        EXPECT_TRUE(await(c.reloadMemberships()).empty());
        EXPECT_EQ(c.membershipsError(), kase.shown);
        ASSERT_TRUE(c.memberships()); // the previous list stays
        EXPECT_EQ(c.activeMembershipId(), QStringLiteral("a"));
    }
    // An unauthorized answer is no passing failure: the key is of no more use, so the session and
    // the active plan leave the store as well.
    api.catalog.push([]() -> MembershipCatalog { throw ApiException(ApiErrorCode::unauthorized, "expired"); });
    await(c.reloadMemberships());
    EXPECT_EQ(c.authPhase(), AuthPhase::signedOut);
    EXPECT_FALSE(await(store->readSession()));
    EXPECT_FALSE(await(store->readActiveMembership()));
}

TEST_F(ControllerTest, ReloadThatExpiresTheActivePlanDisconnectsThenClearsIt) {
    auto& c = signedIn({residential("a")});
    await(c.connect());
    ASSERT_EQ(c.connection().status(), ConnectionStatus::connected);
    // Changed after the connection is up, so the reload is what finds the plan expired.
    api.catalog.fallback = [] { return catalogOf({residential("a", MembershipStatus::expired)}); };
    await(c.reloadMemberships());
    EXPECT_EQ(c.connection().status(), ConnectionStatus::disconnected);
    EXPECT_FALSE(c.activeMembershipId());
    // The clear shows that the engine was really torn down and that the status did not merely
    // change on the screen.
    EXPECT_GE(engine.clears, 1);
}

TEST_F(ControllerTest, TargetsAreFittedAndRecentTargetsKeptNewestFirst) {
    auto& c = signedIn({residential("a"), residential("cc", MembershipStatus::active, ResidentialPool::country)});
    // The plan "cc" sells countries, not cities, so the target is cut down to what it can use:
    // Germany stays, Berlin goes.
    await(c.setTarget(QStringLiteral("cc"), place(QStringLiteral("de"), QStringLiteral("berlin"))));
    const auto fitted = c.targetFor(QStringLiteral("cc"));
    ASSERT_TRUE(fitted && fitted->residential());
    EXPECT_TRUE(fitted->residential()->country());
    EXPECT_FALSE(fitted->residential()->city());

    await(c.setTarget(QStringLiteral("a"), ResidentialTarget::empty()));
    // The one entry is "de", chosen for the other plan: the recent list is shared between the
    // memberships.
    EXPECT_EQ(c.recentTargets().size(), 1U); // the random location is not recent

    // Before the loop the list is [de]. Five more countries make six, one over the limit of five,
    // so it ends as [nl, pl, it, es, fr].
    for (const char* code : {"fr", "es", "it", "pl", "nl"}) {
        await(c.setTarget(QStringLiteral("a"), place(QString::fromLatin1(code))));
    }
    ASSERT_EQ(c.recentTargets().size(), 5U);
    EXPECT_EQ(c.recentTargets().front().country()->code(), QStringLiteral("nl"));
    EXPECT_EQ(c.recentTargets().back().country()->code(), QStringLiteral("fr")); // "de" was pushed out

    // Choosing a country that is already listed moves it to the front without a second entry: [nl,
    // pl, it, es, fr] becomes [it, nl, pl, es, fr].
    await(c.setTarget(QStringLiteral("a"), place(QStringLiteral("it"))));
    ASSERT_EQ(c.recentTargets().size(), 5U);
    EXPECT_EQ(c.recentTargets().front().country()->code(), QStringLiteral("it"));
    EXPECT_EQ(c.recentTargets()[1].country()->code(), QStringLiteral("nl"));

    const auto storedRecent = await(store->readRecentTargets());
    ASSERT_EQ(storedRecent.size(), 5U);
    EXPECT_EQ(storedRecent.front().country()->code(), QStringLiteral("it"));
}

TEST_F(ControllerTest, QuickTargetChangesLeaveTheLastOneStored) {
    auto& c = signedIn({residential("a")});
    // Both changes are under way before either is awaited. If their writes could pass each other,
    // "de" might land last and come back at the next start.
    auto first = c.setTarget(QStringLiteral("a"), place(QStringLiteral("de")));
    auto second = c.setTarget(QStringLiteral("a"), place(QStringLiteral("fr")));
    await(std::move(first));
    await(std::move(second));
    const auto stored = await(store->readTargets());
    // One entry, because a membership has one stored target and the second choice replaces the
    // first.
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored.front().second.residential()->country()->code(), QStringLiteral("fr"));
}

TEST_F(ControllerTest, SelectingAnotherMembershipDisconnectsFirstTheSameOneKeepsTheConnection) {
    auto& c = signedIn({residential("a"), residential("b")});
    await(c.connect());
    ASSERT_EQ(c.connection().status(), ConnectionStatus::connected);
    // Choosing the plan that is already active must not cost the user a working connection.
    await(c.selectMembership(QStringLiteral("a")));
    EXPECT_EQ(c.connection().status(), ConnectionStatus::connected);
    await(c.selectMembership(QStringLiteral("b")));
    EXPECT_EQ(c.connection().status(), ConnectionStatus::disconnected);
    EXPECT_EQ(c.activeMembershipId(), QStringLiteral("b"));
}

TEST_F(ControllerTest, SettingUpdateRequiredTwiceNotifiesOnce) {
    auto& c = start();
    const int before = notifications;
    // Checked without turning the event loop: the notification is sent inside the call, and the
    // second call changes nothing to report.
    c.setUpdateRequired(true);
    c.setUpdateRequired(true);
    EXPECT_EQ(notifications, before + 1);
    EXPECT_FALSE(c.canConnect());
}

// Each of the three later rows changes one condition of the first, so a connection there points to
// that condition being ignored.
TEST_F(ControllerTest, AutoConnectHappensOnlyWhenNothingHoldsItBack) {
    struct Case {
        const char* name;
        bool suppress;
        bool failRestore;
        bool usable;
        bool connects;
    } cases[] = {
        {"nothing holds back", false, false, true, true},
        {"restart suppression", true, false, true, false},
        {"failed restore", false, true, true, false},
        {"no active membership", false, false, false, false},
    };
    for (const auto& kase : cases) {
        SCOPED_TRACE(kase.name);
        korvane::testing::TempDir caseDir;
        PersistentStore caseStore(caseDir.path());
        FakeApi caseApi;
        FakeEngine caseEngine;
        caseEngine.failRecover = kase.failRestore;
        const auto status = kase.usable ? MembershipStatus::active : MembershipStatus::expired;
        // No active plan is stored: the single plan becomes active through routing when it is
        // usable, and an expired one leaves nothing to connect.
        caseApi.catalog.fallback = [status] { return catalogOf({residential("a", status)}); };
        await(caseStore.writeSession(session()));
        await(caseStore.writeSettings(ProxySettings::defaults().copyWith({.autoConnect = true})));
        AppController c(caseApi, caseEngine, caseStore, ControllerTimings{.bootMinimum = {}},
                        [s = kase.suppress]() -> QCoro::Task<bool> { co_return s; });
        ASSERT_TRUE(spinUntil([&] { return c.memberships().has_value(); }));
        if (kase.connects) {
            EXPECT_TRUE(spinUntil([&] { return c.connection().status() == ConnectionStatus::connected; }));
        } else {
            // The start-up has decided by the time it ends.
            ASSERT_TRUE(spinUntil([&] { return !c.startingUp() && c.settled(); }));
            EXPECT_TRUE(caseEngine.applied.empty());
        }
        // The fakes of this case end with the loop body, so nothing may still be running in them.
        EXPECT_TRUE(spinUntil([&] { return c.settled(); }));
    }
}

// ---------------------------------------------------------------- connection queue

TEST_F(ControllerTest, ConnectWhileAnUpdateIsRequiredChangesNothing) {
    auto& c = signedIn({residential("a")});
    c.setUpdateRequired(true);
    // The request ends quietly, with neither an exception nor an error status, since the user is
    // already told that an update is required.
    await(c.connect());
    EXPECT_EQ(c.connection().status(), ConnectionStatus::disconnected);
    EXPECT_TRUE(engine.applied.empty());
}

TEST_F(ControllerTest, AnIspPlanConnectsOnlyToAChosenAddress) {
    auto& c = signedIn({isp("i")});
    // Without a chosen address there is nothing to log in with, so the connect does nothing and
    // the status stays as it was.
    await(c.connect());
    EXPECT_EQ(c.connection().status(), ConnectionStatus::disconnected);
    EXPECT_TRUE(engine.applied.empty());

    await(c.setTarget(QStringLiteral("i"), IspTarget(address(QStringLiteral("ip-7")))));
    await(c.connect());
    ASSERT_EQ(c.connection().status(), ConnectionStatus::connected);
    ASSERT_EQ(engine.applied.size(), 1U);
    // The address id is the whole login name. There is no session id either, as a fixed address
    // has no session to keep.
    EXPECT_EQ(engine.applied.front().username(), "ip-7");
    EXPECT_FALSE(engine.applied.front().sessionId());
}

TEST_F(ControllerTest, ConnectsWithTheExitAddressAndStartsTheRecheck) {
    auto& c = signedIn({residential("a")});
    await(c.setTarget(QStringLiteral("a"), place(QStringLiteral("de"))));
    await(c.connect());
    ASSERT_EQ(c.connection().status(), ConnectionStatus::connected);
    EXPECT_EQ(c.connection().exitIp(), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(c.connection().exitCountry(), QStringLiteral("de"));
    EXPECT_EQ(c.connection().membershipId(), QStringLiteral("a"));
    ASSERT_EQ(engine.applied.size(), 1U);
    EXPECT_TRUE(engine.applied.front().sessionId());

    engine.exit = ExitInfo(QStringLiteral("203.0.113.8"), std::nullopt);
    // Asked for directly, because the timed recheck would come 15 seconds after the connect.
    await(c.recheckExit());
    EXPECT_EQ(c.connection().exitIp(), QStringLiteral("203.0.113.8"));
    EXPECT_EQ(c.connection().exitCountry(), QStringLiteral("de")); // kept without a country in the answer
}

// Whatever step a connect fails at, the outcome has the same shape: an error with a message, no
// endpoint, a cleared engine and leave to try again. Rows differ in the message and in whether the
// user is signed out.
TEST_F(ControllerTest, ConnectFailuresBecomeTheirMessages) {
    struct Case {
        const char* name;
        std::function<void(FakeApi&, FakeEngine&)> arrange;
        Target target;
        QString message;
        bool signedOut = false;
    } cases[] = {
        {"no exit, country", [](FakeApi&, FakeEngine& e) { e.exit.reset(); }, place(QStringLiteral("de")),
         QStringLiteral("No IP is available for this location right now. Try a wider area.")},
        {"no exit, random location", [](FakeApi&, FakeEngine& e) { e.exit.reset(); }, ResidentialTarget::empty(),
         QStringLiteral("The Korvane gateway did not respond. Check your plan has traffic left.")},
        {"rejected while connecting", [](FakeApi&, FakeEngine& e) { e.exit.reset(); }, place(QStringLiteral("de")),
         QStringLiteral("Korvane rejected the proxy login. Check your plan is active and has traffic left.")},
        {"credentials refused",
         [](FakeApi& a, FakeEngine&) {
             // Here a validation message is shown as it came, unlike in a plan load, because it
             // tells the user why this plan cannot connect.
             a.credentialsOf.push([]() -> ProxyCredentials {
                 throw ApiException(ApiErrorCode::validation,
                                    QStringLiteral("This plan is not active on the gateway yet."));
             });
         },
         place(QStringLiteral("de")), QStringLiteral("This plan is not active on the gateway yet.")},
        {"system proxy refused", [](FakeApi&, FakeEngine& e) { e.failApply = true; }, place(QStringLiteral("de")),
         QStringLiteral("Could not change the system proxy (reg add: denied)")},
        {"key expired",
         [](FakeApi& a, FakeEngine&) {
             a.credentialsOf.push([]() -> ProxyCredentials {
                 throw ApiException(ApiErrorCode::unauthorized, QStringLiteral("Your API key is no longer valid."));
             });
         },
         place(QStringLiteral("de")), QStringLiteral("Your API key is no longer valid."), true},
    };
    for (auto& kase : cases) {
        SCOPED_TRACE(kase.name);
        korvane::testing::TempDir caseDir;
        PersistentStore caseStore(caseDir.path());
        FakeApi caseApi;
        FakeEngine caseEngine;
        caseApi.catalog.fallback = [] { return catalogOf({residential("a")}); };
        await(caseStore.writeSession(session()));
        AppController c(caseApi, caseEngine, caseStore, ControllerTimings{.bootMinimum = {}},
                        []() -> QCoro::Task<bool> { co_return false; });
        ASSERT_TRUE(spinUntil([&] { return c.activeMembership() != nullptr; }));
        await(c.setTarget(QStringLiteral("a"), kase.target));
        // Arranged after the boot and the choice of target, so the connect is the first step to
        // meet the failure.
        kase.arrange(caseApi, caseEngine);
        // This row also has no exit, but the refusal arrives while the lookup is held at the gate.
        // The message about the login must win over the one about the location, since it names the
        // real cause.
        if (std::string(kase.name) == "rejected while connecting") {
            Gate exitGate;
            caseEngine.exitGate = &exitGate;
            auto connecting = c.connect();
            ASSERT_TRUE(spinUntil([&] { return exitGate.waiting() > 0; }));
            caseEngine.reject();
            exitGate.open();
            await(std::move(connecting));
        } else {
            await(c.connect());
        }
        EXPECT_EQ(c.connection().status(), ConnectionStatus::error);
        EXPECT_EQ(c.connection().message(), kase.message);
        EXPECT_FALSE(c.endpoint());
        EXPECT_GE(caseEngine.clears, 1);
        // An ordinary failure leaves the way open for another try. canConnect() does not ask
        // whether anyone is signed in, so this holds in the "key expired" row too.
        EXPECT_TRUE(c.canConnect());
        EXPECT_EQ(c.authPhase() == AuthPhase::signedOut, kase.signedOut);
        EXPECT_TRUE(spinUntil([&] { return c.settled(); }));
    }
}

// Two failures meet: no exit is found, and the clean-up that follows fails as well. The message
// about the network settings is the one shown, because the user's own proxy is still not back.
TEST_F(ControllerTest, AFailedCleanUpAfterAFailedConnectIsAFailedRestore) {
    auto& c = signedIn({residential("a")});
    engine.exit.reset();
    engine.failClear = true;
    await(c.connect());
    EXPECT_EQ(c.connection().status(), ConnectionStatus::error);
    EXPECT_EQ(c.connection().message(),
              QStringLiteral("Could not restore network settings. Retry disconnecting before closing Korvane."));
    EXPECT_FALSE(c.canConnect());

    engine.failClear = false;
    // A disconnect that succeeds is the way out: it repeats the restore and lifts the bar on
    // connecting.
    await(c.disconnect());
    EXPECT_EQ(c.connection().status(), ConnectionStatus::disconnected);
    EXPECT_TRUE(c.canConnect());
}

TEST_F(ControllerTest, AnUnauthorizedConnectWhoseSignOutCannotBeWrittenStillEndsSignedOut) {
    auto& c = signedIn({residential("a")});
    api.credentialsOf.push([]() -> ProxyCredentials {
        throw ApiException(ApiErrorCode::unauthorized, QStringLiteral("Invalid API key"));
    });
    // Broken after the sign-in, which needs the store. From here the removal of the session cannot
    // be written.
    breakPreferences();
    // The failed write stays inside the connect. The state in memory still signs out, and the
    // refusal by the API remains the message shown.
    EXPECT_NO_THROW(await(c.connect()));
    EXPECT_EQ(c.authPhase(), AuthPhase::signedOut);
    EXPECT_EQ(c.connection().status(), ConnectionStatus::error);
    EXPECT_EQ(c.connection().message(), QStringLiteral("Invalid API key"));
}

// The live connection follows the state the screens show, also when that
// state could not be stored; the write failure still reaches the caller.
TEST_F(ControllerTest, AFailedWriteStillReconnectsWithTheNewState) {
    auto& c = signedIn({residential("a")});
    await(c.setTarget(QStringLiteral("a"), place(QStringLiteral("de"))));
    await(c.connect());
    ASSERT_EQ(c.connection().status(), ConnectionStatus::connected);
    breakPreferences();

    const QStringList rules{QStringLiteral("*.intranet.test")};
    EXPECT_ANY_THROW(await(c.updateSettings(c.settings().copyWith({.bypassList = rules}))));
    // The connect made the first apply and the changed settings the second; the new target below
    // makes the third.
    ASSERT_EQ(engine.applied.size(), 2U);
    EXPECT_EQ(engine.applied.back().bypassList(), std::vector<std::string>{"*.intranet.test"});
    EXPECT_EQ(c.connection().status(), ConnectionStatus::connected);

    EXPECT_ANY_THROW(await(c.setTarget(QStringLiteral("a"), place(QStringLiteral("fr")))));
    ASSERT_EQ(engine.applied.size(), 3U);
    EXPECT_NE(engine.applied.back().username().find("country-fr"), std::string::npos)
        << engine.applied.back().username();
    EXPECT_EQ(c.connection().status(), ConnectionStatus::connected);
    EXPECT_TRUE(c.connection().target()->residential()->country());
}

TEST_F(ControllerTest, AUserRefreshWhoseWriteFailsStillNotifies) {
    Gate answer;
    // Pushed before signedIn(), because the boot with a stored session asks for the user.
    // signedIn() returns although this answer is held, so the refresh does not hold up the plan
    // load.
    api.user.push([] { return User(User::Fields{.id = QStringLiteral("u1"), .email = QStringLiteral("new@b.c")}); },
                  &answer);
    auto& c = signedIn({residential("a")});
    ASSERT_TRUE(spinUntil([&] { return answer.waiting() == 1; }));
    // Done while the refresh waits, so its write is the one that fails; the seeding in signedIn()
    // has already gone through.
    breakPreferences();
    const int before = notifications;
    answer.open();
    ASSERT_TRUE(spinUntil([&] { return c.settled(); }));
    // The new address is shown although it could not be stored, and the notification must still go
    // out, or the views would keep the old one.
    EXPECT_EQ(c.session()->user().email(), QStringLiteral("new@b.c"));
    EXPECT_GT(notifications, before);
}

TEST_F(ControllerTest, DisconnectWhileConnectingWins) {
    auto& c = signedIn({residential("a")});
    Gate apply;
    engine.applyGate = &apply;
    auto connecting = c.connect();
    // The apply has to be under way before the disconnect is asked for; otherwise the connect
    // could be dropped earlier, and the test would miss a step that goes stale halfway.
    ASSERT_TRUE(spinUntil([&] { return apply.waiting() > 0; }));
    EXPECT_EQ(c.connection().status(), ConnectionStatus::connecting);
    auto disconnecting = c.disconnect();
    apply.open();
    await(std::move(connecting));
    await(std::move(disconnecting));
    EXPECT_EQ(c.connection().status(), ConnectionStatus::disconnected);
    // The stale step stops right after the apply: no lookup through the gateway.
    EXPECT_EQ(engine.exitChecks, 0);
    EXPECT_FALSE(c.endpoint());
}

// The session id decides which exit address the gateway gives. A change of the strict setting
// keeps it, newIp() renews it, and rotating mode sends none at all.
TEST_F(ControllerTest, ReconnectsKeepOrRenewTheSessionId) {
    auto& c = signedIn({residential("a")});
    await(c.connect());
    const auto first = engine.applied.back().sessionId();
    ASSERT_TRUE(first);

    await(c.updateSettings(c.settings().copyWith({.strict = true})));
    EXPECT_EQ(engine.applied.back().sessionId(), first);

    await(c.newIp());
    ASSERT_TRUE(engine.applied.back().sessionId());
    EXPECT_NE(engine.applied.back().sessionId(), first);

    await(c.updateSettings(c.settings().copyWith({.sessionMode = SessionMode::rotating})));
    EXPECT_FALSE(engine.applied.back().sessionId());
    EXPECT_EQ(c.connection().status(), ConnectionStatus::connected);

    // A target change for a membership that is not connected does not reconnect.
    const auto applies = engine.applied.size();
    // The membership "other" is not among the loaded plans; its target is accepted, but the live
    // connection belongs to "a" and stays untouched.
    await(c.setTarget(QStringLiteral("other"), place(QStringLiteral("fr"))));
    EXPECT_EQ(engine.applied.size(), applies);
    await(c.setTarget(QStringLiteral("a"), place(QStringLiteral("fr"))));
    EXPECT_EQ(engine.applied.size(), applies + 1);
}

TEST_F(ControllerTest, RejectedLoginWhileConnectedShowsItAtOnceAndClears) {
    auto& c = signedIn({residential("a")});
    await(c.connect());
    const int clears = engine.clears;
    engine.reject();
    // Read straight after reject(), without a turn of the event loop: the error shows at once,
    // while the clear goes through the queue and has to be waited for.
    EXPECT_EQ(c.connection().status(), ConnectionStatus::error);
    EXPECT_EQ(c.connection().message(),
              QStringLiteral("Korvane rejected the proxy login. Check your plan is active and has traffic left."));
    EXPECT_TRUE(spinUntil([&] { return engine.clears == clears + 1; }));
    EXPECT_FALSE(c.endpoint());
    EXPECT_TRUE(c.canConnect());
}

// A recheck belongs to the connection it was started for. When its answer comes after newIp() has
// made another one, it must be dropped, or the screen would show an address that is no longer in
// use.
TEST_F(ControllerTest, RecheckAnsweringDuringAReconnectLeavesTheNewConnectionAlone) {
    auto& c = signedIn({residential("a")});
    await(c.connect());
    Gate exitGate;
    engine.exitGate = &exitGate;
    engine.exit = ExitInfo(QStringLiteral("198.51.100.1"), QStringLiteral("fr"));
    auto recheck = c.recheckExit();
    // The recheck is already held at the gate. Taking the gate off the engine lets the lookup of
    // newIp() pass, so the newer connection finishes first.
    engine.exitGate = nullptr;
    engine.exit = ExitInfo(QStringLiteral("198.51.100.2"), QStringLiteral("es"));
    await(c.newIp());
    ASSERT_EQ(c.connection().exitIp(), QStringLiteral("198.51.100.2"));
    exitGate.open();
    await(std::move(recheck));
    EXPECT_EQ(c.connection().exitIp(), QStringLiteral("198.51.100.2"));
}

TEST_F(ControllerTest, UpdatePreparationRefusalsComeInOrder) {
    auto& c = signedIn({residential("a")});
    Gate step;
    // The step waits at the gate, which keeps the preparation open while the test asks for a
    // second one.
    auto running = c.prepareForUpdate([&step]() -> QCoro::Task<> { co_await step; });
    ASSERT_TRUE(spinUntil([&] { return step.waiting() > 0; }));
    EXPECT_FALSE(c.canConnect());

    // Returns the message of the StateError, or an empty string when the task succeeds, so a
    // missing refusal fails the comparison. Exceptions of other types pass through and fail the
    // test.
    const auto refusal = [&](QCoro::Task<> task) {
        try {
            await(std::move(task));
        } catch (const StateError& e) {
            return e.message();
        }
        return QString();
    };
    // shutdown() counts as a preparation too, so it is refused while another one is open.
    EXPECT_EQ(refusal(c.shutdown()), QStringLiteral("An update is already being prepared."));
    engine.failClear = false;
    step.open();
    await(std::move(running));
    EXPECT_TRUE(c.canConnect());

    engine.exit.reset();
    // An automatic update must not touch a connection the user may still care about, and the error
    // state is not the disconnected state, so it is refused here as well.
    await(c.connect()); // ends in the error state
    ASSERT_EQ(c.connection().status(), ConnectionStatus::error);
    EXPECT_EQ(refusal(c.prepareForUpdate([]() -> QCoro::Task<> { co_return; }, true)),
              QStringLiteral("Automatic updates wait until Korvane is disconnected."));
}

TEST_F(ControllerTest, ShutdownRestoresOrSaysWhatToRetry) {
    auto& c = signedIn({residential("a")});
    await(c.connect());
    engine.failClear = true;
    // The failure of the clean-up itself reaches the caller, who can then hold back the update or
    // the exit.
    EXPECT_THROW(await(c.shutdown()), SystemProxyException);
    EXPECT_EQ(c.connection().message(),
              QStringLiteral("Could not restore network settings. Retry disconnecting before updating."));
    EXPECT_FALSE(c.canConnect());
    // The preparation ends even when it fails. If it stayed open, the second shutdown() below
    // would be refused instead of trying again.
    EXPECT_FALSE(c.preparingUpdate());

    engine.failClear = false;
    await(c.shutdown());
    EXPECT_EQ(c.connection().status(), ConnectionStatus::disconnected);
    EXPECT_TRUE(c.canConnect());
}

TEST_F(ControllerTest, TwoDisconnectsInARowClearOnce) {
    auto& c = signedIn({residential("a")});
    await(c.connect());
    const int clears = engine.clears;
    auto first = c.disconnect();
    auto second = c.disconnect();
    await(std::move(first));
    await(std::move(second));
    // The second request finds the proxy already restored, so it ends without a clear of its own.
    EXPECT_EQ(engine.clears, clears + 1);
    EXPECT_EQ(c.connection().status(), ConnectionStatus::disconnected);
}

// A few turns of the event loop: enough for a queued step to start if it could.
void turns() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// The boot's restore and later clears both change the system proxy, so they must not overlap. The
// restore is held at its gate, the operation is asked for, and its clear may come only once the
// restore is done.
TEST_F(ControllerTest, WhatArrivesDuringTheBootsRestoreRunsAfterIt) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(AppController&)> start;
    } cases[] = {
        {"shutdown", [](AppController& c) { return c.shutdown(); }},
        {"update preparation",
         [](AppController& c) { return c.prepareForUpdate([]() -> QCoro::Task<> { co_return; }); }},
        {"dispose", [](AppController& c) { return c.dispose(); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        FakeEngine held;
        Gate recover;
        held.recoverGate = &recover;
        // Built here, as start() waits for the boot to end, which cannot happen while the gate is
        // closed.
        controller = std::make_unique<AppController>(api, held, *store, ControllerTimings{.bootMinimum = {}},
                                                     []() -> QCoro::Task<bool> { co_return false; });
        ASSERT_TRUE(spinUntil([&] { return recover.waiting() > 0; }));
        auto task = test.start(*controller);
        turns();
        // Checks that nothing has overtaken the restore, after the event loop has had turns enough
        // to start it.
        EXPECT_EQ(held.clears, 0);
        recover.open();
        await(std::move(task));
        EXPECT_EQ(held.clears, 1);
        EXPECT_TRUE(spinUntil([&] { return controller->settled(); }));
        // The engine of this case ends with the loop body while the controller is a member of the
        // fixture, so it must go first.
        controller.reset();
    }
}

TEST_F(ControllerTest, DisposeEndsOnlyAfterEverythingTheControllerStarted) {
    auto& c = signedIn({residential("a")});
    await(c.connect());
    const auto applies = engine.applied.size();
    const int clears = engine.clears;
    // Two gates, so that the recheck and the clear can be finished one after the other and the end
    // of the disposal tied to the later one.
    Gate exit;
    Gate clear;
    engine.exitGate = &exit;
    auto recheck = c.recheckExit();
    ASSERT_TRUE(spinUntil([&] { return exit.waiting() > 0; }));
    engine.clearGate = &clear;
    bool disposed = false;
    // The controller and the flag are parameters, not captures: the closure is gone at the end of
    // this statement while the coroutine goes on, and captures would be gone with it.
    auto disposing = [](AppController& ending, bool& done) -> QCoro::Task<> {
        auto disposal = ending.dispose();
        co_await disposal;
        done = true;
    }(c, disposed);
    // The clear starts although the recheck is still held, which shows that the recheck does not
    // occupy the serial queue. The disposal therefore has to wait for it separately.
    ASSERT_TRUE(spinUntil([&] { return clear.waiting() > 0; }));
    clear.open();
    turns();
    EXPECT_FALSE(disposed); // the recheck still runs
    exit.open();
    await(std::move(disposing));
    EXPECT_TRUE(disposed);
    await(std::move(recheck));
    EXPECT_EQ(engine.clears, clears + 1);

    // Nothing new reaches the engine.
    await(c.connect());
    // Both calls still end normally after the disposal, so a late caller is not left waiting; they
    // just do nothing.
    await(c.disconnect());
    EXPECT_EQ(engine.applied.size(), applies);
    EXPECT_EQ(engine.clears, clears + 1);
}

} // namespace
} // namespace korvane
