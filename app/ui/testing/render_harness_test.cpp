// The render harness itself: presenters created in QML find the controller,
// texts follow a language change without rebuilding items, and QML warnings
// fail the test that caused them.
#include "app/i18n/i18n.h"
#include "app/state/app_controller.h"
#include "app/state/testing/controller_fakes.h"
#include "app/ui/haptics.h"
#include "app/ui/testing/render_harness_test.h"
#include "app/ui/testing/render_test.h"

#include "tools/testsupport/test_env.h"

#include <QQuickItem>

namespace korvane {
namespace {

void registerProbe() {
    static const int type = qmlRegisterType<ScopeProbe>("KorvaneTest", 1, 0, "ScopeProbe");
    static_cast<void>(type);
}

class RenderHarness : public testing::RenderTest {
protected:
    static void SetUpTestSuite() { registerProbe(); }
};

TEST_F(RenderHarness, PresentersMadeInQmlTakeTheController) {
    testing::FakeApi api;
    testing::FakeEngine engine;
    testing::TempDir dir;
    PersistentStore store(dir.path());
    AppController controller(api, engine, store, ControllerTimings{.bootMinimum = {}},
                             []() -> QCoro::Task<bool> { co_return false; });
    AppScope scope(controller);
    render().setScope(&scope);
    // At the root, inside a nested item, and in a delegate that a view makes later.
    ASSERT_TRUE(render().loadSnippet(R"(
        import QtQuick
        import Korvane
        import KorvaneTest
        Item {
            ScopeProbe { objectName: "atRoot"; app: AppScope }
            Item { Item { ScopeProbe { objectName: "nested"; app: AppScope } } }
            ListView {
                width: 100; height: 100
                model: 1
                delegate: Item { width: 10; height: 10; ScopeProbe { objectName: "delegate"; app: AppScope } }
            }
        })",
                                     {200, 200}));
    render().settle();
    for (const char* name : {"atRoot", "nested", "delegate"}) {
        SCOPED_TRACE(name);
        auto* probe = render().find<ScopeProbe>(QString::fromLatin1(name));
        ASSERT_NE(probe, nullptr);
        ASSERT_EQ(probe->app(), &scope);
        EXPECT_EQ(&probe->app()->controller(), &controller);
    }
    delete render().root();
    EXPECT_TRUE(testing::spinUntil([&] { return controller.settled(); }));
}

// A presenter must be given its scope: the engine refuses a view without it.
TEST(RenderHarnessScope, IsRequired) {
    registerProbe();
    testing::QmlRender render;
    EXPECT_FALSE(render.loadSnippet(R"(
        import QtQuick
        import KorvaneTest
        Item { ScopeProbe {} })",
                                    {10, 10}));
    EXPECT_TRUE(render.errors().contains(QStringLiteral("Required property app was not initialized")))
        << render.errors().toStdString();
}

TEST_F(RenderHarness, TextsFollowTheLanguageWithoutRebuildingItems) {
    I18n::load(QStringLiteral("en"));
    ASSERT_TRUE(render().loadSnippet(R"(
        Item {
            Text { objectName: "label"; text: I18n.tr("Connected") }
            Text { objectName: "formatted"; text: I18n.trf("Couldn't open {url}", { url: "x:y" }) }
            TextInput { objectName: "field"; text: "typed" }
        })",
                                     {200, 100}));
    QQuickItem* label = render().find(QStringLiteral("label"));
    QQuickItem* field = render().find(QStringLiteral("field"));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(field, nullptr);
    field->setProperty("text", QStringLiteral("edited"));
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Connected"));

    I18n::load(QStringLiteral("de"));
    render().settle();
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Verbunden"));
    EXPECT_NE(render().find(QStringLiteral("formatted"))->property("text").toString(),
              QStringLiteral("Couldn't open x:y"));
    EXPECT_EQ(render().find(QStringLiteral("label")), label);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("edited"));
    I18n::load(QStringLiteral("en"));
}

TEST_F(RenderHarness, HapticsFromQmlReachTheRecorder) {
    std::vector<HapticFeedback> felt;
    Haptics::setRecorder([&](HapticFeedback f) { felt.push_back(f); });
    ASSERT_TRUE(render().loadSnippet(R"(
        Item {
            Component.onCompleted: {
                Haptics.selectionClick();
                Haptics.lightImpact();
                Haptics.mediumImpact();
                Haptics.heavyImpact();
            }
        })",
                                     {10, 10}));
    Haptics::setRecorder({});
    EXPECT_EQ(felt, (std::vector{HapticFeedback::selectionClick, HapticFeedback::lightImpact,
                                 HapticFeedback::mediumImpact, HapticFeedback::heavyImpact}));
}

TEST(RenderHarnessWarnings, AreCollected) {
    testing::QmlRender render;
    ASSERT_TRUE(render.loadSnippet(R"(
        Item {
            id: root
            width: root.height + 1
            height: root.width + 1
            property int broken: undefinedName
        })",
                                   {100, 100}));
    render.settle();
    EXPECT_TRUE(render.errors().contains(QStringLiteral("Binding loop"))) << render.errors().toStdString();
    EXPECT_TRUE(render.errors().contains(QStringLiteral("undefinedName"))) << render.errors().toStdString();
}

} // namespace
} // namespace korvane
