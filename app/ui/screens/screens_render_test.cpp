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

TEST_F(ScreensRender, IspPickerShowsTheCountryControlForTwoCountries) {
    show(scenes::ispPicker(QStringLiteral("list")), "LocationScreen { width: 390; height: 844 }", {390, 844});
    EXPECT_TRUE(shown("ispCountries"));
    EXPECT_TRUE(shown("row_ip-a2"));
}

TEST_F(ScreensRender, NarrowWindowsDropChangeAndStackTheStats) {
    const struct {
        int width;
        bool change;
        bool sideBySide;
    } cases[] = {{390, true, true}, {330, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        testing::QmlRender view;
        auto world = scenes::dashboard(QStringLiteral("disconnected"));
        auto& kept = view.keep(std::move(world));
        view.setScope(kept.scope());
        ASSERT_TRUE(view.loadSnippet("HomeScreen {}", {c.width, 844})) << view.errors().toStdString();
        view.settle();
        const QQuickItem* change = view.find(QStringLiteral("changeWord"));
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->isVisible(), c.change);
        const QRectF first = view.geometryOf(QStringLiteral("statFirst"));
        const QRectF second = view.geometryOf(QStringLiteral("statSecond"));
        EXPECT_EQ(first.top() == second.top(), c.sideBySide);
        EXPECT_TRUE(view.warnings().isEmpty()) << view.errors().toStdString();
    }
}

} // namespace
} // namespace korvane
