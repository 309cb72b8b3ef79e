// The gate and the wide shell as the window shows them: pushed pages close
// when the window widens past 600, sidebar and rail swap at 1024 keeping the
// section, the side panel comes with the body width and takes over the
// location card, a fresh picker for another plan, the mini card's switch, the pick's snack bar, a language
// change in place, clicks on listed entries that a controller change does not
// lose, and a splash that stands still without animations.
#include "app/i18n/i18n.h"
#include "app/ui/components/navigator.h"
#include "app/ui/shell/shell_presenters.h"
#include "app/ui/snack_bars.h"
#include "app/ui/testing/controller_fixture.h"
#include "app/ui/testing/render_test.h"
#include "app/ui/testing/screen_scenes.h"
#include "app/ui/widgets/ambient_motion.h"

#include <QCoreApplication>
#include <QJSValue>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <functional>

namespace korvane {
namespace {

using testing::spinUntil;

// RootView fills its parent, so a resized window reaches it as a new width, which is what the
// resizing tests depend on.
constexpr const char* rootView = "import QtQuick\nimport Korvane\nItem { RootView { anchors.fill: parent } }\n";

// Loads the whole RootView over a signed-in world and reaches into the running scene by object
// name. The presenters under test are the ones QML created, not ones built by hand.
class ShellRender : public testing::RenderTest {
protected:
    // The loaded language is shared by the whole process, so a test that switches to Japanese
    // would otherwise leak it into the next one.
    void TearDown() override {
        RenderTest::TearDown();
        I18n::load(QStringLiteral("en"));
    }

    // Loads the root view over a world, by default a disconnected dashboard, and returns that
    // world. The order matters: render() takes the world over, its scope is set, and only then
    // does the QML load, so presenters have a scope to work with when they are created. The
    // returned reference stays valid because render() keeps the world.
    testing::PresenterWorld& shellAt(QSize size, std::unique_ptr<testing::PresenterWorld> made =
                                                     testing::scenes::dashboard(QStringLiteral("disconnected"))) {
        auto& world = render().keep(std::move(made));
        render().setScope(world.scope());
        // EXPECT instead of ASSERT, because gtest's fatal assertions need a function that returns
        // void. A failed load is reported, but the function still runs to its end.
        EXPECT_TRUE(render().loadSnippet(rootView, size));
        // The controller comes to rest first and the scene after it, so a test does not begin in
        // the middle of loading.
        EXPECT_TRUE(spinUntil([&] { return world.controller->settled(); }));
        render().settle();
        return world;
    }
    // The QML singleton of this engine, looked up by its registered type, so the depth read here
    // is that of the very navigator the views push to.
    Navigator* navigator() {
        return render().engine().singletonInstance<Navigator*>(qmlTypeId("Korvane", 1, 0, "Navigator"));
    }
    // Null when no wide shell is in the scene, as in the compact layout; IdleScreens uses that to
    // tell the layouts apart. The presenter is read from the item's property, so fetch it again
    // after the gate has changed.
    WideShellPresenter* shell() {
        QQuickItem* item = render().find(QStringLiteral("wideShell"));
        return item ? qobject_cast<WideShellPresenter*>(item->property("presenter").value<QObject*>()) : nullptr;
    }
    // Runs an item's action (a Pressable's "action", a card's "select") the
    // way a tap does; false when the item has none.
    bool tap(const QString& objectName, const char* property = "action") {
        // A missing item fails the test, while an item without a callable property just gives
        // false, which the test with a single plan relies on. The function is called directly,
        // without hit testing, so a true result does not prove that a pointer could reach the
        // item; ClickRaceRender sends real mouse events for that.
        QObject* item = render().findObject(objectName);
        EXPECT_NE(item, nullptr) << objectName.toStdString();
        QJSValue action = item ? item->property(property).value<QJSValue>() : QJSValue();
        if (!action.isCallable()) {
            return false;
        }
        action.call();
        render().settle();
        return true;
    }
    // isVisible() is the effective visibility: an item below a hidden parent counts as not shown,
    // even though find() returns it.
    [[nodiscard]] bool shown(const char* name) {
        const QQuickItem* item = render().find(QString::fromLatin1(name));
        return item != nullptr && item->isVisible();
    }
};

TEST_F(ShellRender, SettingsPushedInCompactCloseWhenTheWindowWidens) {
    shellAt({390, 844});
    QQuickItem* compact = render().find(QStringLiteral("compactShell"));
    ASSERT_NE(compact, nullptr);
    compact->property("openSettings").value<QJSValue>().call();
    render().settle();
    // The depth counts pushed pages without the shell below them: 1 with the settings open, 0 once
    // everything has closed.
    ASSERT_EQ(navigator()->depth(), 1);
    render().savePng(QStringLiteral("shell_compact_settings"));

    // 600 already counts as wide, so the gate goes from compact to wide. The presenter queues
    // returnToFirstPage() for a later turn of the event loop, so the scene has to settle before
    // the depth is read.
    render().resize({600, 800});
    render().settle();
    EXPECT_NE(render().find(QStringLiteral("wideShell")), nullptr);
    EXPECT_EQ(render().find(QStringLiteral("compactShell")), nullptr);
    EXPECT_EQ(navigator()->depth(), 0);
    render().savePng(QStringLiteral("shell_wide_600"));
}

// The compact settings page is taller than a small window: its scroll bar
// runs inside the body, below the top bar, and follows the scrolling.
TEST_F(ShellRender, CompactSettingsScrollUnderTheTopBarWithAScrollBar) {
    shellAt({320, 640});
    ASSERT_TRUE(tap(QStringLiteral("settingsButton")));
    QQuickItem* page = render().find(QStringLiteral("settingsScreen"));
    ASSERT_NE(page, nullptr);
    const QList<QQuickItem*> bars = testing::QmlRender::findAll(page, QStringLiteral("scrollBar"));
    ASSERT_EQ(bars.size(), 1);
    QQuickItem* bar = bars.front();
    // A size below 1 means that part of the page is out of view; without that overflow the
    // scrolling below would show nothing.
    EXPECT_LT(bar->property("size").toReal(), 1);
    // Without a top bar in the page, value() falls back to the page itself. The check below then
    // compares with the page's bottom edge and fails, instead of reading from an empty list.
    const QRectF topBar =
        testing::QmlRender::sceneRect(testing::QmlRender::findAll(page, QStringLiteral("pageTopBar")).value(0, page));
    EXPECT_GE(testing::QmlRender::sceneRect(bar).top(), topBar.bottom());

    // The bar's parent is the scroller itself, so contentY can be set on it without simulating a
    // drag.
    auto* scroller = qobject_cast<QQuickItem*>(bar->parentItem());
    ASSERT_NE(scroller, nullptr);
    scroller->setProperty("contentY", 300);
    render().settle();
    EXPECT_GT(bar->property("position").toReal(), 0);
    render().savePng(QStringLiteral("shell_compact_settings_scrolled_320x640"));
}

TEST_F(ShellRender, SidebarFrom1024KeepsTheSectionAndThePanelClamps) {
    shellAt({1024, 720});
    ASSERT_NE(render().find(QStringLiteral("sidebar")), nullptr);
    // body 1024 - 268 = 756: 0.42 of it is 317.5, raised to 320
    EXPECT_EQ(render().geometryOf(QStringLiteral("sidePanel")).width(), 320);
    auto* shell = render().find(QStringLiteral("wideShell"));
    ASSERT_NE(shell, nullptr);
    auto* presenter = qobject_cast<WideShellPresenter*>(shell->property("presenter").value<QObject*>());
    ASSERT_NE(presenter, nullptr);
    presenter->go(static_cast<int>(Section::settings));
    render().settle();

    // One pixel less swaps the sidebar for the rail. The gate stays wide, so the shell and its
    // presenter live on, and the pointer taken above remains usable along with its section.
    render().resize({1023, 720});
    render().settle();
    EXPECT_EQ(render().find(QStringLiteral("sidebar")), nullptr);
    EXPECT_NE(render().find(QStringLiteral("rail")), nullptr);
    EXPECT_EQ(presenter->section(), Section::settings);
    EXPECT_NE(render().find(QStringLiteral("settingsScreen")), nullptr);

    // The side panel is part of the connect section, so that section has to be current again
    // before the panel is measured.
    presenter->go(static_cast<int>(Section::connect));
    render().resize({1376, 720}); // body 1108: 0.42 of it is 465, lowered to 460
    render().settle();
    EXPECT_EQ(render().geometryOf(QStringLiteral("sidePanel")).width(), 460);
    render().savePng(QStringLiteral("shell_wide_1376"));
}

// Body widths 699, 700 and 1200 beside the rail or the sidebar; where the
// panel shows, the location card opens no page.
TEST_F(ShellRender, TheSidePanelFollowsTheBodyAndThenTakesOverTheLocationCard) {
    shellAt({787, 720});
    // Worked through: 787 - 88 for the rail leaves 699, too narrow for a panel. 788 leaves 700,
    // where 0.42 of it is 294, raised to 320. 268 + 1200 leaves 1200 beside the sidebar, where
    // 0.42 is 504, lowered to 460.
    struct Case {
        int windowWidth;
        qreal panel;
        int pagesAfterTap;
    } cases[] = {{787, 0, 1}, {788, 320, 0}, {268 + 1200, 460, 0}};
    for (const auto& kase : cases) {
        SCOPED_TRACE(kase.windowWidth);
        render().resize({kase.windowWidth, 720});
        render().settle();
        EXPECT_EQ(shown("sidePanel"), kase.panel > 0);
        if (kase.panel > 0) {
            EXPECT_EQ(render().geometryOf(QStringLiteral("sidePanel")).width(), kase.panel);
        }
        // The section spans everything beside the navigation, 268 for the sidebar or 88 for the
        // rail, so its width includes the side panel.
        EXPECT_EQ(render().find(QStringLiteral("connectSection"))->width(),
                  kase.windowWidth - (kase.windowWidth >= 1024 ? 268 : 88));
        // The result of tap() is left unchecked on purpose: what counts is whether a page was
        // pushed, and the depth tells that for all three widths.
        tap(QStringLiteral("locationCard"));
        EXPECT_EQ(navigator()->depth(), kase.pagesAfterTap);
        // Closes the page that the narrow case has opened, so the next width starts from depth 0
        // again.
        navigator()->closeAll();
        render().settle();
    }
}

TEST_F(ShellRender, OnePlanGivesAMiniCardWithoutSwitch) {
    shellAt({1280, 720});
    EXPECT_TRUE(shown("planMiniCard"));
    EXPECT_FALSE(shown("miniCardSwitch"));
    // With one plan the card is visible but has no callable action, so tap() returns false and the
    // section stays as it was.
    EXPECT_FALSE(tap(QStringLiteral("planMiniCard")));
    EXPECT_EQ(shell()->section(), Section::connect);
}

TEST_F(ShellRender, TheMiniCardSwitchesToPlansAndAChosenPlanReturnsToConnect) {
    // Both plans are signed in before the shell loads, so the card offers the switch from the
    // start.
    auto two = std::make_unique<testing::PresenterWorld>();
    ASSERT_TRUE(two->signedIn({testing::residentialPlan(QStringLiteral("res")),
                               testing::residentialPlan(QStringLiteral("other"), ResidentialPool::nonGeo)}));
    auto& world = shellAt({1280, 720}, std::move(two));
    EXPECT_TRUE(shown("miniCardSwitch"));
    ASSERT_TRUE(tap(QStringLiteral("planMiniCard")));
    EXPECT_EQ(shell()->section(), Section::plans);
    ASSERT_NE(render().find(QStringLiteral("plansScreen")), nullptr);

    // Cards are named after the membership id, and a card's function is called "select" where a
    // Pressable has "action".
    ASSERT_TRUE(tap(QStringLiteral("plan-other"), "select"));
    // The choice reaches the controller asynchronously; the section is read only after the new id
    // has arrived there.
    ASSERT_TRUE(spinUntil([&] { return world.controller->activeMembershipId() == QStringLiteral("other"); }));
    render().settle();
    EXPECT_EQ(shell()->section(), Section::connect);
    EXPECT_NE(render().find(QStringLiteral("connectSection")), nullptr);
}

// After a switch the traffic bar grows from nothing to the new plan's share
// instead of sliding from the old plan's.
TEST_F(ShellRender, TheMiniCardBarGrowsAfreshForAnotherPlan) {
    auto two = std::make_unique<testing::PresenterWorld>();
    ASSERT_TRUE(two->signedIn({testing::residentialPlan(QStringLiteral("res"), ResidentialPool::full,
                                                        Traffic(25'000'000'000, 20'000'000'000)),
                               testing::residentialPlan(QStringLiteral("other"), ResidentialPool::full,
                                                        Traffic(25'000'000'000, 10'000'000'000))}));
    auto& world = shellAt({1280, 720}, std::move(two));
    // Measures the drawn fill against its bar, so a running animation shows up in the result. The
    // -1 stands for a missing bar or fill and keeps that apart from an empty bar, which gives 0.
    const auto fill = [&]() -> qreal {
        const QQuickItem* bar = render().find(QStringLiteral("miniCardBar"));
        for (const QQuickItem* child : bar != nullptr ? bar->childItems() : QList<QQuickItem*>{}) {
            if (child->objectName() == QStringLiteral("progressFill")) {
                return child->width() / bar->width();
            }
        }
        return -1;
    };
    // The fill is the second traffic number over the first: 20 / 25 = 0.8 here, and 10 / 25 = 0.4
    // for the other plan at the end.
    ASSERT_NEAR(fill(), 0.8, 0.01);
    testing::waitForTask(world.controller->selectMembership(QStringLiteral("other")));
    // Waits for the controller alone. Settling the scene at this point would let the growth run to
    // its end and hide the value it started from.
    ASSERT_TRUE(spinUntil([&] { return world.controller->settled(); }));
    // Before the first frame of its growth: nothing, not the old plan's share.
    EXPECT_GE(fill(), 0);
    EXPECT_LT(fill(), 0.1);
    render().settle();
    EXPECT_NEAR(fill(), 0.4, 0.01);
}

// The side panel's picker belongs to one plan: another plan gets a picker of
// its own, at its own level and with its own search.
TEST_F(ShellRender, AnotherPlanGetsAFreshPicker) {
    auto two = std::make_unique<testing::PresenterWorld>();
    // Both plans are residential and differ in nothing but their id, so a picker chosen by the
    // kind of plan would wrongly survive the switch.
    ASSERT_TRUE(two->signedIn(
        {testing::residentialPlan(QStringLiteral("res")), testing::residentialPlan(QStringLiteral("other"))}));
    auto& world = shellAt({1280, 720}, std::move(two));
    // A QPointer turns null when its item is destroyed, which is how the wait below notices that
    // the old picker is gone.
    const QPointer<QQuickItem> first = render().find(QStringLiteral("residentialPicker"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->property("membershipId").toString(), QStringLiteral("res"));
    testing::waitForTask(world.controller->selectMembership(QStringLiteral("other")));
    ASSERT_TRUE(spinUntil([&] {
        // The old picker goes with deleteLater().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Sent by hand because QCoreApplication::processEvents() leaves deferred deletions alone,
        // and the pointer might then never turn null.
        return world.controller->settled() && first.isNull();
    }));
    render().settle();
    const QQuickItem* fresh = render().find(QStringLiteral("residentialPicker"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->property("membershipId").toString(), QStringLiteral("other"));
}

// The pick's snack bar: 320 wide, one line after the check, over the main
// area and clear of the side panel and its button.
class PickSnackBar : public ShellRender, public ::testing::WithParamInterface<int> {};

TEST_P(PickSnackBar, ShowsThePlaceClearOfTheSidePanel) {
    const int width = GetParam();
    auto& world = shellAt({width, 720});
    auto* snacks = render().find<SnackBarHost>(QStringLiteral("snackBars"));
    ASSERT_NE(snacks, nullptr);
    EXPECT_FALSE(snacks->showing());
    // Removing the city leaves the state as the most specific part of the target, which is why the
    // snack bar is expected to read "Texas".
    ASSERT_TRUE(tap(QStringLiteral("remove_city")));
    // Measured before the tap, so the overlap check does not depend on what confirming does to the
    // button.
    const QRectF confirm = render().geometryOf(QStringLiteral("confirmLocation"));
    ASSERT_TRUE(tap(QStringLiteral("confirmLocation")));
    ASSERT_TRUE(spinUntil([&] { return snacks->showing(); }));
    // 400 ms is well inside the bar's 1600 ms, so it is still up while its geometry is read.
    render().advance(std::chrono::milliseconds(400));
    const auto target = world.controller->currentTarget(*world.controller->activeMembership());
    ASSERT_TRUE(target && target->residential() != nullptr);
    EXPECT_FALSE(target->residential()->city().has_value());
    EXPECT_EQ(snacks->text(), QStringLiteral("Texas"));
    EXPECT_EQ(snacks->durationMs(), 1600);

    const QRectF bar = render().geometryOf(QStringLiteral("snackBar"));
    EXPECT_EQ(bar.width(), 320);
    EXPECT_TRUE(shown("snackBarCheck"));
    EXPECT_EQ(render().find(QStringLiteral("snackBarText"))->property("lineCount").toInt(), 1);
    EXPECT_FALSE(bar.intersects(confirm));
    EXPECT_FALSE(bar.intersects(render().geometryOf(QStringLiteral("sidePanel"))));
    render().savePng(QStringLiteral("shell_pick_snack_bar_%1").arg(width));
}

// One width for each form of navigation: 800 has the rail, a body of 712 and a panel of 320; 1280
// has the sidebar, a body of 1012 and a panel of about 425.
INSTANTIATE_TEST_SUITE_P(Widths, PickSnackBar, ::testing::Values(800, 1280));

// A long team title is fitted into the compact top bar: the pool tag and
// the chevron stay beside it, all left of the settings button.
class CompactPlanTitle : public ShellRender, public ::testing::WithParamInterface<int> {};

TEST_P(CompactPlanTitle, IsFittedBeforeThePoolTagAndTheChevron) {
    const int width = GetParam();
    auto two = std::make_unique<testing::PresenterWorld>();
    ASSERT_TRUE(two->signedIn(
        {testing::residentialPlan(QStringLiteral("Residential Pro 50 GB"), ResidentialPool::full, std::nullopt,
                                  Workspace(QStringLiteral("w1"), QStringLiteral("Northwind Traders International"),
                                            QStringLiteral("member"), false)),
         testing::residentialPlan(QStringLiteral("other"), ResidentialPool::nonGeo)}));
    shellAt({width, 844}, std::move(two));
    ASSERT_TRUE(shown("planSwitcherPool"));
    ASSERT_TRUE(shown("planSwitcherChevron"));
    const QRectF title = render().geometryOf(QStringLiteral("planSwitcherTitle"));
    const QRectF pool = render().geometryOf(QStringLiteral("planSwitcherPool"));
    const QRectF chevron = render().geometryOf(QStringLiteral("planSwitcherChevron"));
    const QRectF settings = render().geometryOf(QStringLiteral("settingsButton"));
    // A title squeezed to nothing would also satisfy the order checks below, so its width is
    // checked first.
    EXPECT_GT(title.width(), 0);
    // Touching edges are allowed; only an overlap fails.
    EXPECT_LE(title.right(), pool.left());
    EXPECT_LE(pool.right(), chevron.left());
    EXPECT_LE(chevron.right(), settings.left());
    const QString text = render().find(QStringLiteral("planSwitcherTitle"))->property("shownText").toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Residential"))) << text.toStdString();
    // U+2026 is the ellipsis. Finding it shows that the title really was shortened, and the check
    // before it shows that the beginning was kept.
    EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
    render().savePng(QStringLiteral("shell_compact_team_title_%1").arg(width));
}

INSTANTIATE_TEST_SUITE_P(Widths, CompactPlanTitle, ::testing::Values(320, 390));

// A new language re-evaluates the texts; the navigator keeps its pages.
TEST_F(ShellRender, ALanguageChangeKeepsThePushedPage) {
    auto& world = shellAt({390, 844});
    QQuickItem* root = render().find(QStringLiteral("rootView"));
    ASSERT_NE(root, nullptr);
    // The comparison includes the order, so adding or moving a language means changing this list
    // too.
    EXPECT_EQ(root->property("supportedLocales").toStringList(),
              (QStringList{"en", "es", "zh-Hans", "de", "fr", "ja", "ko", "pt-BR"}));
    ASSERT_TRUE(tap(QStringLiteral("settingsButton")));
    ASSERT_EQ(navigator()->depth(), 1);
    // Guarded pointers, because the point is identity: if the change rebuilt the page, the old
    // pointer would be null and could not match whatever find() returns.
    const QPointer<QQuickItem> page = render().find(QStringLiteral("settingsScreen"));
    const QPointer<QQuickItem> compact = render().find(QStringLiteral("compactShell"));
    ASSERT_TRUE(page && compact);

    testing::waitForTask(world.controller->setLanguage(QStringLiteral("ja")));
    render().settle();
    EXPECT_EQ(root->property("locale").toString(), QStringLiteral("ja"));
    EXPECT_EQ(navigator()->depth(), 1);
    EXPECT_EQ(render().find(QStringLiteral("settingsScreen")), page.data());
    EXPECT_EQ(render().find(QStringLiteral("compactShell")), compact.data());
    // Looked up inside the old page, so the translated title proves that its bindings ran again in
    // place.
    const auto* title = page->findChild<QQuickItem*>(QStringLiteral("topBarTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("設定"));
    render().savePng(QStringLiteral("shell_settings_ja"));
}

// A click lands even when the controller changes between its press and its
// release (a connection settling as the user clicks): the entries of a list
// stay the same, and so do their items.
struct ClickRace {
    const char* name;
    int width;
    Section section; // opened first
    const char* target;
    // Whether the click did what it is for.
    std::function<bool(const testing::PresenterWorld&, WideShellPresenter&)> landed;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ClickRace.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const ClickRace& race, std::ostream* out) {
    *out << race.name;
}

class ClickRaceRender : public ShellRender, public ::testing::WithParamInterface<ClickRace> {};

TEST_P(ClickRaceRender, LandsAcrossAControllerChange) {
    const ClickRace& race = GetParam();
    auto& world = shellAt({race.width, 720});
    ASSERT_NE(shell(), nullptr);
    shell()->go(static_cast<int>(race.section));
    render().settle();
    QQuickItem* target = render().find(QString::fromLatin1(race.target));
    ASSERT_NE(target, nullptr);
    // Mouse events go to the window, so the item's centre is mapped from its own coordinates to
    // those of the scene.
    const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    // Press, change and release must stay in this order: the controller changes while the button
    // is down, which is the moment when a rebuilt list would drop the click.
    QTest::mousePress(&render().window(), Qt::LeftButton, Qt::NoModifier, centre);
    const ProxySettings& current = world.controller->settings();
    // Inverting strict makes the new settings differ from the current ones whatever their starting
    // value, so this is a real change and not a repeat.
    testing::waitForTask(world.controller->updateSettings(current.copyWith({.strict = !current.strict()})));
    // It has to be the same item, not merely one with the same name: a replacement would get the
    // release without the press. For the navigation, NavEntry's comparison is what lets the
    // repeater keep its items.
    EXPECT_EQ(render().find(QString::fromLatin1(race.target)), target);
    QTest::mouseRelease(&render().window(), Qt::LeftButton, Qt::NoModifier, centre);
    render().settle();
    EXPECT_TRUE(race.landed(world, *shell()));
}

// Shared by the sidebar and rail cases, where a click has landed once the presenter's section has
// moved to settings.
bool settingsShown(const testing::PresenterWorld&, WideShellPresenter& shell) {
    return shell.sectionValue() == static_cast<int>(Section::settings);
}

// nav_2 and rail_2 are the third entry of nav(), Settings, counted from 0; 1280 shows the sidebar
// and 800 the rail. The names become part of the test names, so they may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Lists, ClickRaceRender,
                         ::testing::Values(ClickRace{"Sidebar", 1280, Section::connect, "nav_2", settingsShown},
                                           ClickRace{"Rail", 800, Section::connect, "rail_2", settingsShown},
                                           ClickRace{"TtlPreset", 1280, Section::settings, "ttlPreset1800",
                                                     [](const testing::PresenterWorld& world, WideShellPresenter&) {
                                                         // Read from the controller's settings, so the click
                                                         // must have gone all the way through, not just have
                                                         // marked the preset.
                                                         return world.controller->settings().ttlSeconds() == 1800;
                                                     }}),
                         [](const auto& named) { return std::string(named.param.name); });

struct IdleScreen {
    const char* name;
    QSize size;
    // A dashboard scene's state, or none for the sign-in screen.
    const char* state;
    // Has an effect only in the wide dashboard cases: the compact and sign-in screens have no wide
    // presenter to call go() on.
    Section section = Section::connect;
};

void PrintTo(const IdleScreen& screen, std::ostream* out) {
    *out << screen.name;
}

class IdleScreens : public ShellRender, public ::testing::WithParamInterface<IdleScreen> {};

// A settled screen with nothing in progress runs no animation.
TEST_P(IdleScreens, RunNoAnimation) {
    const IdleScreen& screen = GetParam();
    if (screen.state == nullptr) {
        // Signing in needs a world without a session, so shellAt() does not fit. The steps keep
        // its order: keep the fixture, set the scope, load, and wait for the controller before the
        // scene.
        auto& fixture = render().keep(std::make_unique<testing::ControllerFixture>());
        fixture.signedOut();
        render().setScope(fixture.scope.get());
        ASSERT_TRUE(render().loadSnippet(rootView, screen.size));
        ASSERT_TRUE(spinUntil([&] { return fixture.controller->settled(); }));
        render().settle();
        // The spinner has to be in the scene although it should not be running; if it were absent,
        // an empty list of animations would say nothing about it.
        ASSERT_NE(render().find(QStringLiteral("loginSpinner")), nullptr);
    } else {
        shellAt(screen.size, testing::scenes::dashboard(QString::fromLatin1(screen.state)));
        if (WideShellPresenter* wide = shell()) {
            wide->go(static_cast<int>(screen.section));
            render().settle();
        }
    }
    // Transitions have ended once the scene is settled, so whatever is listed here would go on
    // running and keep the window drawing frames while nothing happens.
    const QStringList running = testing::QmlRender::runningAnimations(render().root());
    EXPECT_TRUE(running.isEmpty()) << running.join(u", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Screens, IdleScreens,
                         ::testing::Values(IdleScreen{"SignInWide", {1280, 720}, nullptr},
                                           IdleScreen{"SignInCompact", {390, 844}, nullptr},
                                           IdleScreen{"ConnectedWide", {1280, 720}, "connected"},
                                           IdleScreen{"DisconnectedCompact", {390, 844}, "disconnected"},
                                           IdleScreen{"PlansWide", {1280, 720}, "disconnected", Section::plans},
                                           IdleScreen{"SettingsWide", {1280, 720}, "connected", Section::settings}),
                         [](const auto& named) { return std::string(named.param.name); });

TEST_F(ShellRender, WithoutAnimationsTheSplashStandsStill) {
    // Switched off before the QML loads, so the splash is created with animations already
    // disabled.
    animationsDisabled().set(true);
    auto& f = render().keep(std::make_unique<testing::ControllerFixture>());
    // This Gate is the test helper that holds back a reply, not the enum of screens.
    testing::Gate plans;
    // The catalog's reply waits until the gate opens. Without memberships the app cannot move on,
    // so the splash stays up long enough to be examined.
    f.api.catalog.push([] { return MembershipCatalog{}; }, &plans);
    f.signedIn({}, std::nullopt, ProxySettings::defaults(), false);
    render().setScope(f.scope.get());
    ASSERT_TRUE(render().loadSnippet(rootView, {390, 844}));
    // Pins the clock at a value other than 0, so the checks for 1.0 do not pass merely because no
    // time has gone by.
    render().freezeAmbientClock(0.9);
    render().settle();
    QQuickItem* glyph = render().find(QStringLiteral("splashGlyph"));
    // The switch is shared with other tests, so it is turned back before the assertion on the
    // glyph, which would leave the function at once on failure.
    animationsDisabled().set(false);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->opacity(), 1.0);
    EXPECT_EQ(glyph->scale(), 1.0);
    // The queued reply refers to the local gate, while render() keeps the fixture beyond this
    // function. The gate is therefore opened and the request awaited before the gate goes out of
    // scope.
    plans.open();
    EXPECT_TRUE(spinUntil([&] { return f.controller->memberships().has_value() && f.controller->settled(); }));
}

} // namespace
} // namespace korvane
