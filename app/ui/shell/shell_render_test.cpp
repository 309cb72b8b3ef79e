// The gate and the wide shell as the window shows them: pushed pages close
// when the window widens past 600, sidebar and rail swap at 1024 keeping the
// section, the side panel's width, and a splash that stands still without
// animations.
#include "app/ui/components/navigator.h"
#include "app/ui/shell/shell_presenters.h"
#include "app/ui/testing/controller_fixture.h"
#include "app/ui/testing/render_test.h"
#include "app/ui/testing/screen_scenes.h"
#include "app/ui/widgets/ambient_motion.h"

#include <QJSValue>
#include <QQmlEngine>
#include <QQuickItem>

namespace korvane {
namespace {

constexpr const char* rootView = "import QtQuick\nimport Korvane\nItem { RootView { anchors.fill: parent } }\n";

class ShellRender : public testing::RenderTest {
protected:
    testing::PresenterWorld& shellAt(QSize size) {
        auto& world = render().keep(testing::scenes::dashboard(QStringLiteral("disconnected")));
        render().setScope(world.scope());
        EXPECT_TRUE(render().loadSnippet(rootView, size));
        render().settle();
        return world;
    }
    Navigator* navigator() {
        return render().engine().singletonInstance<Navigator*>(qmlTypeId("Korvane", 1, 0, "Navigator"));
    }
};

TEST_F(ShellRender, SettingsPushedInCompactCloseWhenTheWindowWidens) {
    shellAt({390, 844});
    QQuickItem* compact = render().find(QStringLiteral("compactShell"));
    ASSERT_NE(compact, nullptr);
    compact->property("openSettings").value<QJSValue>().call();
    render().settle();
    ASSERT_EQ(navigator()->depth(), 1);
    render().savePng(QStringLiteral("shell_compact_settings"));

    render().resize({600, 800});
    render().settle();
    EXPECT_NE(render().find(QStringLiteral("wideShell")), nullptr);
    EXPECT_EQ(render().find(QStringLiteral("compactShell")), nullptr);
    EXPECT_EQ(navigator()->depth(), 0);
    render().savePng(QStringLiteral("shell_wide_600"));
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

    render().resize({1023, 720});
    render().settle();
    EXPECT_EQ(render().find(QStringLiteral("sidebar")), nullptr);
    EXPECT_NE(render().find(QStringLiteral("rail")), nullptr);
    EXPECT_EQ(presenter->section(), Section::settings);
    EXPECT_NE(render().find(QStringLiteral("settingsScreen")), nullptr);

    presenter->go(static_cast<int>(Section::connect));
    render().resize({1376, 720}); // body 1108: 0.42 of it is 465, lowered to 460
    render().settle();
    EXPECT_EQ(render().geometryOf(QStringLiteral("sidePanel")).width(), 460);
    render().savePng(QStringLiteral("shell_wide_1376"));
}

TEST_F(ShellRender, WithoutAnimationsTheSplashStandsStill) {
    animationsDisabled().set(true);
    auto& f = render().keep(std::make_unique<testing::ControllerFixture>());
    testing::Gate plans;
    f.api.catalog.push([] { return MembershipCatalog{}; }, &plans);
    f.signedIn({}, std::nullopt, ProxySettings::defaults(), false);
    render().setScope(f.scope.get());
    ASSERT_TRUE(render().loadSnippet(rootView, {390, 844}));
    render().freezeAmbientClock(0.9);
    render().settle();
    QQuickItem* glyph = render().find(QStringLiteral("splashGlyph"));
    animationsDisabled().set(false);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->opacity(), 1.0);
    EXPECT_EQ(glyph->scale(), 1.0);
    plans.open();
    EXPECT_TRUE(testing::spinUntil([&] { return f.controller->memberships().has_value() && f.controller->settled(); }));
}

} // namespace
} // namespace korvane
