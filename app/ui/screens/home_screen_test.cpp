/*
 * Checks what the home dashboard shows and does in each connection state, and the arithmetic
 * behind its layout and uptime text. The fixture tests sign in with a chosen set of plans, create
 * the presenter, then read its location, hero and stats as plain data. Actions run through the
 * real controller against a fake engine, so a test acts, waits for the controller to settle, and
 * then compares both the texts and what the engine was asked to do. The layout and uptime tests
 * need no controller: they pass in sizes or a clock of their own.
 */
#include "app/ui/screens/home_screen.h"

#include "app/ui/testing/presenter_test_support.h"
#include "app/ui/testing/screen_scenes.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::ispPlan;
using testing::PresenterHarness;
using testing::residentialPlan;
using testing::spinUntil;
using testing::scenes::texas;
using testing::scenes::us;

// Sign-in and stored targets come before show(), so the presenter's first build already sees them.
// Changes made afterwards test that the same presenter follows the controller.
class DashboardTest : public PresenterHarness {
protected:
    // Gives the presenter its app before completing it, the order in which its first build has a
    // controller to read. The reference stays valid until the next show() or the end of the
    // fixture, since `dashboard` owns the object.
    DashboardPresenter& show() {
        dashboard = std::make_unique<DashboardPresenter>();
        dashboard->setApp(scope());
        dashboard->componentComplete();
        return *dashboard;
    }
    // Connects through the controller rather than the power button, so tests of the connected
    // state do not depend on toggle(). The ASSERT leaves only this helper on failure; the calling
    // test goes on.
    void connect() {
        testing::waitForTask(controller->connect());
        ASSERT_EQ(controller->connection().status(), ConnectionStatus::connected);
    }
    // Being a member of the derived class, it is destroyed before the members of the harness, so
    // the presenter goes before anything the harness itself owns.
    std::unique_ptr<DashboardPresenter> dashboard;
};

// The dashboard belongs to one plan, so another plan's connection must read as disconnected here.
// A failure is the exception and shows whichever plan is on screen.
TEST(ShownStatus, IsTheConnectionsOnlyForItsMembershipOrAFailure) {
    const QString mine = QStringLiteral("a");
    // One target serves all the connecting and connected cases, so the membership id alone decides
    // between "a" and "b".
    const Target target = ResidentialTarget::empty();
    const struct {
        const char* name;
        ProxyConnection connection;
        ConnectionStatus shown;
    } cases[] = {
        {"disconnected", ProxyConnection::disconnected(), ConnectionStatus::disconnected},
        {"mine connecting", ProxyConnection::connecting(mine, target), ConnectionStatus::connecting},
        {"other connecting", ProxyConnection::connecting(QStringLiteral("b"), target), ConnectionStatus::disconnected},
        {"other connected",
         ProxyConnection::connected(QStringLiteral("b"), target, QDateTime::currentDateTime(),
                                    QStringLiteral("1.2.3.4"), QStringLiteral("de")),
         ConnectionStatus::disconnected},
        {"a failure of any plan", ProxyConnection::failed(QStringLiteral("x")), ConnectionStatus::error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownStatus(c.connection, mine), c.shown);
    }
}

TEST_F(DashboardTest, AnIspPlanWithoutAnAddressOpensThePickerFromThePowerButton) {
    // No target is stored for this plan, which is what makes the location card ask for a choice
    // and the power button open the picker.
    signedIn({ispPlan(QStringLiteral("isp"), 12, {QStringLiteral("us")})});
    auto& d = show();
    testing::SignalCount opened(&d, &DashboardPresenter::openLocation);
    EXPECT_EQ(d.location().title, QStringLiteral("Choose an IP"));
    EXPECT_EQ(d.location().subtitle, QStringLiteral("12 ISP proxies on this plan"));
    EXPECT_EQ(d.location().tile, QStringLiteral("srv"));
    EXPECT_EQ(d.location().eyebrow, QStringLiteral("ISP PROXY"));
    EXPECT_EQ(d.hero().title, QStringLiteral("Not connected"));
    EXPECT_EQ(d.hero().detail, QStringLiteral("Pick an IP to get started"));
    EXPECT_EQ(d.hero().detailKey, QStringLiteral("dtrue"));
    EXPECT_EQ(d.hero().powerLabel, QStringLiteral("Connect"));
    d.toggle();
    EXPECT_EQ(opened.count(), 1);
    // Waiting for the controller to settle first gives a wrongly started connection time to reach
    // the engine; checking the empty list straight after toggle() could pass too early.
    EXPECT_TRUE(spinUntil([&] { return controller->settled(); }));
    EXPECT_TRUE(engine.applied.empty());
    EXPECT_EQ(d.stats()[0].label, QStringLiteral("BANDWIDTH"));
    EXPECT_EQ(d.stats()[1].label, QStringLiteral("IP"));
    EXPECT_EQ(d.stats()[1].value, QStringLiteral("Sticky"));
    // The ISP plan's second stat is fixed at "Sticky", so unlike a residential plan's it does not
    // lead to the settings.
    EXPECT_FALSE(d.stats()[1].opensSettings);
}

TEST_F(DashboardTest, ANonGeoPlanIsLockedAndConnectsWithTheEmptyTarget) {
    signedIn({residentialPlan(QStringLiteral("ng"), ResidentialPool::nonGeo)});
    auto& d = show();
    testing::SignalCount opened(&d, &DashboardPresenter::openLocation);
    EXPECT_EQ(d.location().title, QStringLiteral("Random location"));
    EXPECT_EQ(d.location().subtitle, QStringLiteral("Worldwide · Non-Geo plan"));
    EXPECT_EQ(d.location().trailing, QStringLiteral("lock"));
    EXPECT_FALSE(d.location().tappable);
    EXPECT_FALSE(d.lockNote().isEmpty());
    // Tapping is tried even though the card says it is not tappable, because the handler itself
    // must also refuse to open the picker.
    d.tapLocation();
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(d.hero().detail, QStringLiteral("Tap to route this device through Korvane"));

    d.toggle();
    // toggle() only starts the connection, so the title is polled. It is an ASSERT because the
    // lines below read the engine's applied list and the connection's target.
    ASSERT_TRUE(spinUntil([&] { return d.hero().title == QStringLiteral("Connected"); }));
    ASSERT_EQ(engine.applied.size(), 1U);
    const auto& target = controller->connection().target();
    // Both the optional target and its residential part must exist before the next line
    // dereferences them.
    ASSERT_TRUE(target && target->residential());
    EXPECT_TRUE(target->residential()->isEmpty());
}

TEST_F(DashboardTest, ConnectedShowsExitUptimeAndNewIpOnlyForResidentialPlans) {
    // "res" comes first and is the plan on screen without a selection; "isp" waits for the second
    // half of the test.
    signedIn({residentialPlan(QStringLiteral("res")), ispPlan(QStringLiteral("isp"), 1, {QStringLiteral("us")})});
    storeTarget(QStringLiteral("res"), ResidentialTarget(us, texas, std::nullopt, std::nullopt));
    auto& d = show();
    EXPECT_EQ(d.location().tile, QStringLiteral("us"));
    EXPECT_EQ(d.location().title, QStringLiteral("Texas"));
    connect();
    const auto& hero = d.hero();
    EXPECT_EQ(hero.title, QStringLiteral("Connected"));
    EXPECT_TRUE(hero.titleConnected);
    EXPECT_EQ(hero.detailKind, QStringLiteral("ip"));
    EXPECT_EQ(hero.detailKey, QStringLiteral("ip203.0.113.7"));
    // The exit country wins over the target's.
    EXPECT_EQ(hero.flag, QStringLiteral("de"));
    EXPECT_TRUE(hero.showUptime);
    EXPECT_TRUE(hero.canNewIp);
    EXPECT_TRUE(hero.showPills);
    EXPECT_EQ(hero.powerLabel, QStringLiteral("Disconnect"));
    // connect() applied once, so a second entry in the engine's list is the new IP taking effect.
    // The hero is fetched again after this point instead of through the reference above.
    d.newIp();
    EXPECT_TRUE(spinUntil([&] { return engine.applied.size() == 2 && controller->settled(); }));

    // The address is stored before the plan is selected, so that connect() finds a target and the
    // picker is not needed.
    storeTarget(QStringLiteral("isp"),
                IspTarget(IspIp(IspIp::Fields{
                    .id = QStringLiteral("a"), .country = QStringLiteral("us"), .isp = QStringLiteral("Net")})));
    testing::waitForTask(controller->selectMembership(QStringLiteral("isp")));
    connect();
    EXPECT_EQ(d.hero().detailKind, QStringLiteral("ip"));
    EXPECT_FALSE(d.hero().canNewIp);
}

TEST_F(DashboardTest, AFailedRestoreMakesThePowerButtonDisconnect) {
    // Must be set before signing in: the restore has already been tried, and has failed, by the
    // time signedIn() returns.
    engine.failRecover = true;
    signedIn({residentialPlan(QStringLiteral("res"))});
    ASSERT_TRUE(controller->networkRestoreFailed());
    auto& d = show();
    EXPECT_EQ(d.shownStatus(), ConnectionStatus::error);
    EXPECT_EQ(d.hero().title, QStringLiteral("Connection failed"));
    EXPECT_EQ(d.hero().detailKind, QStringLiteral("error"));
    EXPECT_EQ(d.hero().detail,
              QStringLiteral("Could not restore network settings. Disconnect and retry before updating."));
    // Connecting is refused in this state; the button must do what the message asks.
    EXPECT_EQ(d.hero().powerLabel, QStringLiteral("Disconnect"));
    EXPECT_EQ(d.powerAction(), DashboardPresenter::PowerAction::disconnect);
    // The count is taken just before the tap and compared as a difference, so clears made during
    // sign-in do not matter.
    const int clears = engine.clears;
    d.toggle();
    ASSERT_TRUE(spinUntil([&] { return engine.clears == clears + 1 && controller->settled(); }));
    EXPECT_FALSE(controller->networkRestoreFailed());
    EXPECT_EQ(d.hero().title, QStringLiteral("Not connected"));
    EXPECT_EQ(d.hero().powerLabel, QStringLiteral("Connect"));
    EXPECT_EQ(d.powerAction(), DashboardPresenter::PowerAction::connect);
}

TEST_F(DashboardTest, CardsStatsAndTeamLineFollowThePlan) {
    const Workspace team(QStringLiteral("w1"), QStringLiteral("Acme"), QStringLiteral("member"), false);
    const Workspace personal(QStringLiteral("w0"), QStringLiteral("Me"), QStringLiteral("owner"), true);
    // The first plan has traffic figures and a workspace that is named in the team line; the
    // second has neither figures nor a team line, so switching between them covers both forms.
    signedIn({residentialPlan(QStringLiteral("traffic"), ResidentialPool::full, Traffic(10'000'000'000, 2'500'000'000),
                              team),
              residentialPlan(QStringLiteral("country"), ResidentialPool::country, std::nullopt, personal)});
    auto& d = show();
    EXPECT_EQ(d.teamLine(), QStringLiteral("Traffic uses Acme’s plan and wallet."));
    EXPECT_EQ(d.stats()[0].label, QStringLiteral("TRAFFIC LEFT"));
    EXPECT_EQ(d.stats()[0].value, QStringLiteral("2.5 GB"));
    EXPECT_EQ(d.stats()[0].valueSuffix, QStringLiteral(" / 10 GB"));
    // 2.5 GB left of 10 GB fills a quarter of the bar: 2,500,000,000 / 10,000,000,000 = 0.25.
    EXPECT_DOUBLE_EQ(d.stats()[0].progress, 0.25);
    EXPECT_EQ(d.stats()[1].value, QStringLiteral("10 min"));
    EXPECT_EQ(d.stats()[1].detail, QStringLiteral("Sticky IP"));
    testing::SignalCount settings(&d, &DashboardPresenter::openSettings);
    d.tapStat(1);
    EXPECT_EQ(settings.count(), 1);

    // The wait ends when the settings are stored, and the stat is read right after it: the
    // presenter must have rebuilt by then without being told.
    testing::waitForTask(
        controller->updateSettings(controller->settings().copyWith({.sessionMode = SessionMode::rotating})));
    EXPECT_EQ(d.stats()[1].value, QStringLiteral("Rotating"));
    EXPECT_EQ(d.stats()[1].detail, QStringLiteral("New IP per request"));

    // A Country Geo plan names only the country of a target that also names a region.
    storeTarget(QStringLiteral("country"), ResidentialTarget(us, texas, std::nullopt, std::nullopt));
    testing::waitForTask(controller->selectMembership(QStringLiteral("country")));
    EXPECT_TRUE(d.teamLine().isEmpty());
    EXPECT_EQ(d.location().title, QStringLiteral("United States"));
    EXPECT_EQ(d.location().subtitle, QStringLiteral("Country-level · Country Geo plan"));
    EXPECT_EQ(d.stats()[0].value, QStringLiteral("—"));
    EXPECT_EQ(d.stats()[0].detail, QStringLiteral("Usage not available yet"));
    // A negative progress sets unknown usage apart from 0, which would mean that nothing is left.
    EXPECT_LT(d.stats()[0].progress, 0);
}

TEST(DashboardLayout, ChangeWordStatsAndHeroFollowTheSpace) {
    // No app is set and the component is never completed, so these answers may depend on the
    // arguments alone.
    DashboardPresenter dashboard;
    // Both limits are inclusive: 340 is the first width with room for the change word, and 300 the
    // first that puts the stats side by side.
    EXPECT_FALSE(dashboard.changeFits(339));
    EXPECT_TRUE(dashboard.changeFits(340));
    EXPECT_FALSE(dashboard.statsSideBySide(299.5));
    EXPECT_TRUE(dashboard.statsSideBySide(300));
    HomeScreenPresenter home;
    const struct {
        // At 390 wide the size is 0.34 × 390 = 132.6. The same share of 200 would be 68, yet 96 is
        // expected, so narrow windows do not shrink it in proportion.
        double width, height, size;
    } cases[] = {{390, 800, 132.6}, {1280, 720, 144}, {200, 800, 96}, {1280, 559, 100}, {250, 400, 96}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_DOUBLE_EQ(home.heroSize(c.width, c.height), c.size);
    }
}

TEST(Uptime, CountsFromTheConnectedTimeAndNeverBelowZero) {
    UptimePresenter uptime;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    // The clock is fixed before the start time is set, so the text never depends on the real time.
    uptime.setClock([now] { return now; });
    // 3723 s is 1 × 3600 + 2 × 60 + 3, hence 01:02:03.
    uptime.setSince(now.addSecs(-3723));
    EXPECT_EQ(uptime.text(), QStringLiteral("· 01:02:03"));
    // A start 90 s ahead of the clock, as after the system time is set back, must read as zero and
    // not as a negative time.
    uptime.setSince(now.addSecs(90));
    EXPECT_EQ(uptime.text(), QStringLiteral("· 00:00:00"));
}

TEST(Uptime, AHiddenWindowStopsTheTickAndShowingItAgainRefreshesAtOnce) {
    UptimePresenter uptime;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    // Captured by reference, unlike in the test above, so that moving `now` moves the presenter's
    // clock.
    uptime.setClock([&now] { return now; });
    uptime.setSince(now);
    ASSERT_TRUE(uptime.ticking());
    QStringList shown;
    // Connected after setSince(), so the list holds only what the two setTicking() calls announce.
    QObject::connect(&uptime, &UptimePresenter::changed, [&] { shown << uptime.text(); });
    uptime.setTicking(false);
    EXPECT_FALSE(uptime.ticking());
    now = now.addSecs(125);
    uptime.setTicking(true);
    EXPECT_TRUE(uptime.ticking());
    // Exactly one entry: stopping announces nothing, and starting again announces once with the
    // 125 s that passed while hidden, without waiting for a tick.
    EXPECT_EQ(shown, QStringList{QStringLiteral("· 00:02:05")});
}

} // namespace
} // namespace korvane
