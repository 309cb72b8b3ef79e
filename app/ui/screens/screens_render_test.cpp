// The pickers and the dashboard loaded as views: presenters made in QML
// reach the controller, layout rules reach the items, and draft chips and
// list rows stay the same items, in place, while the picker rebuilds.
#include "app/data/api.h"
#include "app/data/geo_catalog.h"
#include "app/ui/components/navigator.h"
#include "app/ui/screens/location/residential_picker.h"
#include "app/ui/testing/render_test.h"
#include "app/ui/testing/screen_scenes.h"

#include <QJSValue>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <functional>
#include <map>

namespace korvane {
namespace {

namespace scenes = testing::scenes;

// Common ground for the tests below: show() puts a prepared world behind a QML snippet, and the
// tests then look items up by object name.
class ScreensRender : public testing::RenderTest {
protected:
    // Loads the view over the world and lets its lists arrive.
    void show(std::unique_ptr<testing::PresenterWorld> world, const QByteArray& qml, QSize size) {
        // The scenes need a signed-in world with an active plan; without one the test would fail
        // later on missing items, with a less clear message.
        ASSERT_TRUE(world->controller && world->controller->activeMembership());
        // The render fixture takes ownership of the world here, and world_ only points to it.
        world_ = &render().keep(std::move(world));
        // Set before the snippet loads, because a presenter reads its scope once, when QML
        // completes it.
        render().setScope(world_->scope());
        ASSERT_TRUE(render().loadSnippet(qml, size)) << render().errors().toStdString();
        // First the controller's pending work ends, then the view settles, so geometry is read
        // after the lists have arrived.
        ASSERT_TRUE(testing::spinUntil([&] { return world_->controller->settled(); }));
        render().settle();
    }
    [[nodiscard]] testing::PresenterWorld& world() const { return *world_; }
    // False both for an item that does not exist and for one that is hidden, itself or through a
    // parent. A misspelt name therefore satisfies an EXPECT_FALSE.
    [[nodiscard]] bool shown(const char* name) {
        const QQuickItem* item = render().find(QString::fromLatin1(name));
        return item != nullptr && item->isVisible();
    }

private:
    testing::PresenterWorld* world_ = nullptr;
};

TEST_F(ScreensRender, ResidentialPickerHasADraftBarOnlyOnFullPlans) {
    show(scenes::residentialPicker(QStringLiteral("countries"), &testing::pickerCatalog()),
         "LocationScreen { width: 390; height: 844 }", {390, 844});
    EXPECT_TRUE(shown("row_random"));
    EXPECT_TRUE(shown("selectionBar"));
    EXPECT_TRUE(shown("confirmLocation"));
}

TEST_F(ScreensRender, CountryPoolPickerHasNoDraftBar) {
    show(scenes::residentialPicker(QStringLiteral("countryPool"), &testing::pickerCatalog()),
         "LocationScreen { width: 390; height: 844 }", {390, 844});
    // Shows that the picker itself has loaded, so the missing bar below is not just the sign of an
    // empty page.
    EXPECT_TRUE(shown("row_random"));
    EXPECT_FALSE(shown("selectionBar"));
}

TEST_F(ScreensRender, DraftChipsStayTheSameItemsWhileThePickerRebuilds) {
    show(scenes::residentialPicker(QStringLiteral("city"), &testing::pickerCatalog()),
         "LocationScreen { width: 390; height: 844 }", {390, 844});
    // Kept as identities: the later checks compare these addresses with a fresh lookup, which
    // tells a surviving chip from an equal one that was made again.
    QQuickItem* country = render().find(QStringLiteral("chip_country-us"));
    QQuickItem* city = render().find(QStringLiteral("chip_city-austin"));
    ASSERT_NE(country, nullptr);
    ASSERT_NE(city, nullptr);
    auto* picker = render().find<ResidentialPickerPresenter>(QStringLiteral("residentialPresenter"));
    ASSERT_NE(picker, nullptr);
    // Filter text makes the picker rebuild while the draft, and so its chips, stays as it was.
    picker->setText(QStringLiteral("a"));
    render().settle();
    EXPECT_EQ(render().find(QStringLiteral("chip_country-us")), country);
    EXPECT_EQ(render().find(QStringLiteral("chip_city-austin")), city);
    picker->removeChip(QStringLiteral("city"));
    render().settle();
    // Only the removed chip may go; the country chip next to it has to survive the removal as the
    // same item.
    EXPECT_EQ(render().find(QStringLiteral("chip_city-austin")), nullptr);
    EXPECT_EQ(render().find(QStringLiteral("chip_country-us")), country);
}

// Escape goes where the page's back arrow goes: up one level, and only from
// the top level out of the page.
TEST_F(ScreensRender, EscapeStepsUpTheLocationPageLikeItsBackArrow) {
    // The snippet builds a small page stack with the location page as its only entry. Closing that
    // page takes the depth from 1 to 0, which is how leaving the page is told from moving up a
    // level inside it.
    show(scenes::residentialPicker(QStringLiteral("city"), &testing::pickerCatalog()), R"(
Item {
    BackHandler { updates: UpdateScope; onBack: Navigator.back() }
    KvPageStack { anchors.fill: parent }
    Component { id: page; LocationScreen { back: () => Navigator.pop() } }
    Component.onCompleted: Navigator.push(page, {})
})",
         {390, 844});
    // Fetches the engine's own Navigator singleton, the same object that the snippet pushes the
    // page on.
    auto* navigator = render().engine().singletonInstance<Navigator*>(qmlTypeId("Korvane", 1, 0, "Navigator"));
    auto* picker = render().find<ResidentialPickerPresenter>(QStringLiteral("residentialPresenter"));
    ASSERT_TRUE(navigator && picker);
    ASSERT_EQ(picker->level(), ResidentialPickerPresenter::Level::region);
    // Starting from region, the first Escape leads to country and the second to countries, with
    // the page still open after each. The third, after the loop, finds no level above and closes
    // the page.
    for (const auto level :
         {ResidentialPickerPresenter::Level::country, ResidentialPickerPresenter::Level::countries}) {
        QTest::keyClick(&render().window(), Qt::Key_Escape);
        render().settle();
        EXPECT_EQ(picker->level(), level);
        EXPECT_EQ(navigator->depth(), 1);
    }
    QTest::keyClick(&render().window(), Qt::Key_Escape);
    render().settle();
    EXPECT_EQ(navigator->depth(), 0);
}

TEST_F(ScreensRender, IspPickerShowsTheCountryControlWithFlagsForTwoCountries) {
    show(scenes::ispPicker(QStringLiteral("list")), "LocationScreen { width: 390; height: 844 }", {390, 844});
    EXPECT_TRUE(shown("ispCountries"));
    EXPECT_TRUE(shown("row_ip-a2"));
    QStringList flags;
    for (const QQuickItem* flag :
         testing::QmlRender::findAll(render().find(QStringLiteral("ispCountries")), QStringLiteral("segmentFlag"))) {
        // Flags that exist but are hidden are skipped, so the comparison covers what the user
        // sees, in the order found.
        if (flag->isVisible()) {
            flags << flag->property("code").toString();
        }
    }
    EXPECT_EQ(flags, (QStringList{QStringLiteral("us"), QStringLiteral("de")}));
}

// A full IPv6 exit wraps inside the column instead of pushing "New IP" past
// the edges; the pills' box is as tall as the pills.
class LongExitAddress : public ScreensRender, public ::testing::WithParamInterface<int> {};

TEST_P(LongExitAddress, WrapsAndKeepsNewIpReachable) {
    const int width = GetParam();
    show(scenes::dashboard(QStringLiteral("connectedIpv6")),
         "Item { Dashboard { x: LayoutX.pagePadding(parent.width); width: parent.width - 2 * x } }", {width, 844});
    // The hero column is the yardstick, not the window: an item may stay on screen and still stick
    // out of its column.
    const QRectF column = render().geometryOf(QStringLiteral("dashboardHero"));
    for (const char* name : {"heroIp", "newIp"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(shown(name));
        const QRectF item = render().geometryOf(QString::fromLatin1(name));
        EXPECT_GE(item.left(), column.left());
        EXPECT_LE(item.right(), column.right());
    }
    const QRectF pills = render().geometryOf(QStringLiteral("heroPills"));
    // Rules out a pill row of no height, for which the equality below would prove nothing.
    EXPECT_GT(pills.height(), 0);
    // The box is the pills plus a fixed 10, so pills 30 high need a box of 40. If the pills wrap
    // to more lines, the box has to grow by the same amount.
    EXPECT_EQ(render().geometryOf(QStringLiteral("heroPillsBox")).height(), 10 + pills.height());
    // The width is part of the name, so the run at 320 does not overwrite the picture of the run
    // at 390.
    render().savePng(QStringLiteral("dashboard_ipv6_%1").arg(width));
}

INSTANTIATE_TEST_SUITE_P(Widths, LongExitAddress, ::testing::Values(320, 390));

// The row items of a list, by object name.
std::map<QString, const QQuickItem*> rowItems(const QQuickItem* list) {
    std::map<QString, const QQuickItem*> found;
    std::vector<const QQuickItem*> open{list};
    while (!open.empty()) {
        const QQuickItem* item = open.back();
        open.pop_back();
        if (item->objectName().startsWith(QStringLiteral("row_"))) {
            found.emplace(item->objectName(), item);
        }
        for (const QQuickItem* child : item->childItems()) {
            open.push_back(child);
        }
    }
    return found;
}

// The row of this key prefix that lies furthest down.
QString lastRow(const std::map<QString, const QQuickItem*>& rows, const QString& prefix) {
    QString last;
    qreal lowest = -1;
    for (const auto& [name, item] : rows) {
        const qreal top = item->mapToScene({0, 0}).y();
        if (name.startsWith(prefix) && top > lowest) {
            lowest = top;
            last = name;
        }
    }
    return last;
}

// The catalogue the app ships: lists long enough to scroll.
const GeoCatalog* shipped() {
    return testing::waitForTask(GeoCatalog::load());
}

// An ISP plan with enough addresses to scroll.
std::unique_ptr<testing::PresenterWorld> manyIspAddresses() {
    auto world = std::make_unique<testing::PresenterWorld>();
    std::vector<IspIp> ips;
    const char* cities[] = {"Dallas", "New York", "Chicago", "Seattle"};
    for (int i = 0; i < 40; ++i) {
        const QByteArray id = "a" + QByteArray::number(i);
        ips.push_back(testing::scenes::address(id.constData(), "us", cities[i % 4], 7922, "Comcast"));
    }
    // The answer keeps its own copy of the numbered addresses, since the local vector is gone by
    // the time a later load asks for them.
    world->api.ips.fallback = [ips = numberIspIps(ips)] { return ips; };
    world->signedIn({testing::ispPlan(QStringLiteral("isp"), 40, {QStringLiteral("us")})});
    return world;
}

// A picker scrolled down a long list refreshes; what the user sees stays put.
struct Refresh {
    const char* name;
    // A factory instead of a finished world: parameter values are created when the test is
    // registered, before any fixture has been set up.
    std::function<std::unique_ptr<testing::PresenterWorld>()> world;
    const char* qml;
    // Starts the refresh, given the rows in view; true once it has happened.
    std::function<bool(testing::PresenterWorld&, const std::map<QString, const QQuickItem*>&)> refresh;
};

// GoogleTest finds this function by its name and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const Refresh& refresh, std::ostream* out) {
    *out << refresh.name;
}

class PickerRefresh : public ScreensRender, public ::testing::WithParamInterface<Refresh> {};

// Scrolls the list, notes which rows are in view, runs the case's refresh and compares. Position
// and row items are checked separately, because a rebuilt list could return to the same offset
// with new items in it.
TEST_P(PickerRefresh, KeepsTheScrollPositionAndTheRowItems) {
    const Refresh& refresh = GetParam();
    show(refresh.world(), refresh.qml, {390, 844});
    auto* list = render().find(QStringLiteral("pickerList"));
    ASSERT_NE(list, nullptr);
    list->setProperty("contentY", 900.0);
    render().settle();
    // Read back after settling, as the list may correct the requested 900; the later comparison
    // uses this value.
    const qreal scrolled = list->property("contentY").toReal();
    // Fails if the list is too short to scroll this far, where keeping the position would mean
    // little.
    ASSERT_GT(scrolled, 800);
    const auto before = rowItems(list);
    const QRectF view = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    std::map<QString, const QQuickItem*> inView;
    for (const auto& [name, item] : before) {
        // Takes only rows that lie wholly inside the list's rectangle; those cut off at an edge
        // are not followed.
        if (view.contains(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())))) {
            inView.emplace(name, item);
        }
    }
    // Guards against a comparison over few or no rows, which would pass without showing anything.
    ASSERT_GT(inView.size(), 5U);

    ASSERT_TRUE(refresh.refresh(world(), inView));
    ASSERT_TRUE(testing::spinUntil([&] { return world().controller->settled(); }));
    render().settle();
    EXPECT_EQ(render().find(QStringLiteral("pickerList")), list);
    // Exact equality is intended: even a small jump counts as a moved list.
    EXPECT_EQ(list->property("contentY").toReal(), scrolled);
    // The rows in view are the same items; a name printed is one made again.
    const auto after = rowItems(list);
    QStringList remade;
    for (const auto& [name, item] : inView) {
        // count comes first because at() throws for a row that is gone; a missing row is reported
        // like a remade one.
        if (after.count(name) == 0 || after.at(name) != item) {
            remade << name;
        }
    }
    EXPECT_TRUE(remade.isEmpty()) << remade.join(u' ').toStdString();
}

// Taps the lowest shown row of this prefix, as a finger does.
bool tapLowest(const std::map<QString, const QQuickItem*>& rows, const QString& prefix) {
    const QString name = lastRow(rows, prefix);
    if (name.isEmpty()) {
        return false;
    }
    QJSValue action = rows.at(name)->property("action").value<QJSValue>();
    return action.isCallable() && !action.call().isError();
}

// Flips `strict`, so the new settings differ from the old ones whichever value the world began
// with. The rows in view are not needed.
bool settingsChange(testing::PresenterWorld& world, const std::map<QString, const QQuickItem*>&) {
    const auto& settings = world.controller->settings();
    testing::waitForTask(world.controller->updateSettings(settings.copyWith({.strict = !settings.strict()})));
    return true;
}

// Connected, the controller's recheck finds a new exit address.
bool newExit(testing::PresenterWorld& world, const std::map<QString, const QQuickItem*>&) {
    world.engine.exit = ExitInfo(QStringLiteral("198.51.100.23"), QStringLiteral("us"));
    const auto before = world.controller->connection().exitIp();
    testing::waitForTask(world.controller->recheckExit());
    return world.controller->connection().exitIp() != before;
}

// Connects before the picker is shown, so the new exit found later is the only change the picker
// has to absorb.
std::unique_ptr<testing::PresenterWorld> connectedResidential() {
    auto world = testing::scenes::residentialPicker(QStringLiteral("countries"), shipped());
    testing::waitForTask(world->controller->connect());
    return world;
}

// Each case pairs a world with the snippet and the row prefix that fit it: the network level has
// row_asn- rows, the ISP picker row_ip- rows. A wrong prefix makes tapLowest return false. The
// case names become part of the test names, so they have to stay unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Pickers, PickerRefresh,
    ::testing::Values(Refresh{"SettingsChange",
                              [] { return testing::scenes::residentialPicker(QStringLiteral("countries"), shipped()); },
                              "LocationScreen { width: 390; height: 844 }", settingsChange},
                      Refresh{"NetworkTapFarDown",
                              [] { return testing::scenes::residentialPicker(QStringLiteral("network"), shipped()); },
                              "LocationScreen { width: 390; height: 844 }",
                              [](testing::PresenterWorld&, const std::map<QString, const QQuickItem*>& rows) {
                                  return tapLowest(rows, QStringLiteral("row_asn-"));
                              }},
                      Refresh{"ExitRecheck", connectedResidential, "LocationScreen { width: 390; height: 844 }",
                              newExit},
                      Refresh{"IspAddressTap", manyIspAddresses, "IspPicker { membershipId: \"isp\"; done: () => {} }",
                              [](testing::PresenterWorld&, const std::map<QString, const QQuickItem*>& rows) {
                                  return tapLowest(rows, QStringLiteral("row_ip-"));
                              }}),
    [](const auto& named) { return std::string(named.param.name); });

// The traffic stat's smaller quota and its detail are one muted colour.
TEST_F(ScreensRender, TheTrafficStatIsMutedInOneColour) {
    show(scenes::dashboard(QStringLiteral("disconnected")), "Item { Dashboard { width: 350 } }", {390, 844});
    const QObject* suffix = render().find(QStringLiteral("statSuffix"));
    const QObject* detail = render().find(QStringLiteral("statDetail"));
    ASSERT_TRUE(suffix && detail);
    // Both items are held against the same fixed colour, so the test notices when they drift apart
    // and also when they change together.
    EXPECT_EQ(suffix->property("color").value<QColor>(), QColor(0x88, 0x93, 0xA8));
    EXPECT_EQ(detail->property("color").value<QColor>(), QColor(0x88, 0x93, 0xA8));
}

// "Change" needs a 340-wide window, side-by-side stats a 300-wide card
// (the window less the page margins).
class NarrowScreens : public ScreensRender, public ::testing::WithParamInterface<std::tuple<int, bool, bool>> {};

TEST_P(NarrowScreens, DropChangeAndStackTheStats) {
    const auto [width, change, sideBySide] = GetParam();
    // The dashboard column as the home page places it, without the page's animated background.
    show(scenes::dashboard(QStringLiteral("disconnected")),
         "Item { Dashboard { x: LayoutX.pagePadding(parent.width); width: Math.min(parent.width - 2 * x, 460) } }",
         {width, 844});
    EXPECT_EQ(shown("changeWord"), change);
    const QRectF first = render().geometryOf(QStringLiteral("statFirst"));
    const QRectF second = render().geometryOf(QStringLiteral("statSecond"));
    // Equal top edges mean the two stats share a row; once stacked, the second begins further
    // down.
    EXPECT_EQ(first.top() == second.top(), sideBySide);
}

// The widths cross one limit at a time. 390 meets both; 335 is below 340 and loses the word, but
// its card is still at least 300 wide; at 320 the margins bring the card under 300 and the stats
// stack as well.
INSTANTIATE_TEST_SUITE_P(Widths, NarrowScreens,
                         ::testing::Values(std::tuple(390, true, true), std::tuple(335, false, true),
                                           std::tuple(320, false, false)));

} // namespace
} // namespace korvane
