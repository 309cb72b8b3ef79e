// The pickers and the dashboard loaded as views: presenters made in QML
// reach the controller, layout rules reach the items, and draft chips stay
// the same items while the picker rebuilds.
#include "app/ui/screens/location/residential_picker.h"
#include "app/ui/testing/render_test.h"
#include "app/ui/testing/screen_scenes.h"

#include <QQuickItem>

namespace korvane {
namespace {

namespace scenes = testing::scenes;

class ScreensRender : public testing::RenderTest {
protected:
    // Loads the view over the world and lets its lists arrive.
    void show(std::unique_ptr<testing::PresenterWorld> world, const QByteArray& qml, QSize size) {
        ASSERT_TRUE(world->controller && world->controller->activeMembership());
        auto& kept = render().keep(std::move(world));
        render().setScope(kept.scope());
        ASSERT_TRUE(render().loadSnippet(qml, size)) << render().errors().toStdString();
        ASSERT_TRUE(testing::spinUntil([&] { return kept.controller->settled(); }));
        render().settle();
    }
    [[nodiscard]] bool shown(const char* name) {
        const QQuickItem* item = render().find(QString::fromLatin1(name));
        return item != nullptr && item->isVisible();
    }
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
    EXPECT_TRUE(shown("row_random"));
    EXPECT_FALSE(shown("selectionBar"));
}

TEST_F(ScreensRender, DraftChipsStayTheSameItemsWhileThePickerRebuilds) {
    show(scenes::residentialPicker(QStringLiteral("city"), &testing::pickerCatalog()),
         "LocationScreen { width: 390; height: 844 }", {390, 844});
    QQuickItem* country = render().find(QStringLiteral("chip_country-us"));
    QQuickItem* city = render().find(QStringLiteral("chip_city-austin"));
    ASSERT_NE(country, nullptr);
    ASSERT_NE(city, nullptr);
    auto* picker = render().find<ResidentialPickerPresenter>(QStringLiteral("residentialPresenter"));
    ASSERT_NE(picker, nullptr);
    picker->setText(QStringLiteral("a"));
    render().settle();
    EXPECT_EQ(render().find(QStringLiteral("chip_country-us")), country);
    EXPECT_EQ(render().find(QStringLiteral("chip_city-austin")), city);
    picker->removeChip(QStringLiteral("city"));
    render().settle();
    EXPECT_EQ(render().find(QStringLiteral("chip_city-austin")), nullptr);
    EXPECT_EQ(render().find(QStringLiteral("chip_country-us")), country);
}

TEST_F(ScreensRender, IspPickerShowsTheCountryControlWithFlagsForTwoCountries) {
    show(scenes::ispPicker(QStringLiteral("list")), "LocationScreen { width: 390; height: 844 }", {390, 844});
    EXPECT_TRUE(shown("ispCountries"));
    EXPECT_TRUE(shown("row_ip-a2"));
    QStringList flags;
    for (const QQuickItem* flag :
         testing::QmlRender::findAll(render().find(QStringLiteral("ispCountries")), QStringLiteral("segmentFlag"))) {
        if (flag->isVisible())
            flags << flag->property("code").toString();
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
    const QRectF column = render().geometryOf(QStringLiteral("dashboardHero"));
    for (const char* name : {"heroIp", "newIp"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(shown(name));
        const QRectF item = render().geometryOf(QString::fromLatin1(name));
        EXPECT_GE(item.left(), column.left());
        EXPECT_LE(item.right(), column.right());
    }
    const QRectF pills = render().geometryOf(QStringLiteral("heroPills"));
    EXPECT_GT(pills.height(), 0);
    EXPECT_EQ(render().geometryOf(QStringLiteral("heroPillsBox")).height(), 10 + pills.height());
    render().savePng(QStringLiteral("dashboard_ipv6_%1").arg(width));
}

INSTANTIATE_TEST_SUITE_P(Widths, LongExitAddress, ::testing::Values(320, 390));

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
    EXPECT_EQ(first.top() == second.top(), sideBySide);
}

INSTANTIATE_TEST_SUITE_P(Widths, NarrowScreens,
                         ::testing::Values(std::tuple(390, true, true), std::tuple(335, false, true),
                                           std::tuple(320, false, false)));

} // namespace
} // namespace korvane
