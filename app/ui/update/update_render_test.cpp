// The update overlay in a root of the app's layers: drawn and hit above an
// open sheet, kept by a required update, dismissed by Escape with the focus
// given back, the dialog in each phase at both sizes, and the sign-in and
// settings entries only where the views have an update host.

#include "app/ui/components/navigator.h"
#include "app/ui/testing/render_test.h"
#include "app/ui/testing/update_scenes.h"

#include <QJSValue>
#include <QQmlEngine>
#include <QTest>

namespace korvane {
namespace {

using testing::spinUntil;
using testing::UpdateWorld;

// Fixture for tests that look at one loaded scene. render() comes from the base class; what a test
// changes on the returned UpdateWorld becomes visible in the scene once it has been announced and
// render().settle() has run.
class UpdateOverlayRender : public testing::RenderTest {
protected:
    // A signed-in controller, an update world below its scope and the root
    // with `content`.
    UpdateWorld& load(const QByteArray& content, QSize size = {390, 844}) {
        // The update world has to be in place before the snippet loads, because the views take
        // their update scope while they are built.
        auto& updates = testing::signedInWithUpdates(render(), QStringLiteral("disconnected"));
        EXPECT_TRUE(render().loadSnippet(testing::updateRoot(content), size)) << render().errors().toStdString();
        render().settle();
        return updates;
    }

    // A missing layer counts as not shown. A test that expects false therefore first needs a
    // moment with true, which proves that the layer is there.
    [[nodiscard]] bool overlayShown() {
        QQuickItem* layer = render().find(QStringLiteral("updateOverlayLayer"));
        return layer != nullptr && layer->isVisible();
    }

    // Needs a scene with an object named "probe", such as sheetContent, whose binding mirrors the
    // navigator's count.
    [[nodiscard]] int modals() { return render().findObject(QStringLiteral("probe"))->property("modals").toInt(); }

    // Calls the item's `action` function directly, without a mouse event, so success says nothing
    // about whether the item is covered or disabled. A failed assertion here ends this helper but
    // not the test that called it.
    void tap(const QString& objectName) {
        QObject* item = render().findObject(objectName);
        ASSERT_NE(item, nullptr) << objectName.toStdString();
        QJSValue action = item->property("action").value<QJSValue>();
        ASSERT_TRUE(action.isCallable()) << objectName.toStdString();
        action.call();
    }
};

// The sheet opens as soon as the probe is completed, so load() returns with one modal open. The
// red part of its colour, 0x1B, is the limit the pixel check below compares with.
constexpr const char* sheetContent = R"(
        Rectangle { anchors.fill: parent; color: KvPalette.background }
        Item {
            objectName: "probe"
            property int modals: Navigator.modalCount
            Component.onCompleted: Navigator.openSheet(sheet)
            Component {
                id: sheet
                Rectangle { objectName: "testSheet"; implicitHeight: 420; color: "#1B2233" }
            }
        })";

TEST_F(UpdateOverlayRender, ARequiredUpdateIsDrawnAndHitAboveAnOpenSheet) {
    UpdateWorld& updates = load(sheetContent);
    ASSERT_EQ(modals(), 1);
    // Phase and candidate are set before the update is required, so the panel finds both when the
    // overlay appears.
    updates.control.phaseValue = UpdatePhase::available;
    updates.control.candidateValue = testing::updateRelease("2.0.0", 20 * 1'048'576LL);
    updates.host.require("2.0.0");
    render().settle();
    render().savePng(QStringLiteral("update_required_over_sheet_390x844"));
    ASSERT_TRUE(overlayShown());
    EXPECT_NE(render().find(QStringLiteral("requiredUpdatePanel")), nullptr);
    // In Qt Quick a disabled item disables its whole subtree, so this one flag shuts the page and
    // the sheet out of mouse and key input.
    EXPECT_FALSE(render().find(QStringLiteral("content"))->isEnabled());

    // Drawn above the sheet: the barrier's black over the sheet's colour.
    const QRectF sheet = render().geometryOf(QStringLiteral("testSheet"));
    const QRectF dialog = render().geometryOf(QStringLiteral("updateDialog"));
    // Four pixels inside the sheet's lower left corner: for a sheet with left edge 0 and bottom
    // edge 844 this is (4, 840). The assertion below makes sure that the dialog does not cover the
    // point, or the pixel would show the wrong thing.
    const QPoint onSheetOnly(static_cast<int>(sheet.left() + 4), static_cast<int>(sheet.bottom() - 4));
    ASSERT_FALSE(dialog.contains(onSheetOnly));
    const QColor seen = render().grab().pixelColor(onSheetOnly);
    // An uncovered sheet would give exactly 0x1B (27), so the comparison has to be strict: a
    // smaller value means that something dark lies over it.
    EXPECT_LT(seen.red(), 0x1B) << seen.name().toStdString();

    // Hit above it: a tap on the sheet's barrier, the barrier's own place,
    // and Escape leave both the sheet and the required update.
    const QPoint onModalBarrier(static_cast<int>(sheet.center().x()), 8);
    ASSERT_FALSE(dialog.contains(onModalBarrier));
    QTest::mouseClick(&render().window(), Qt::LeftButton, Qt::NoModifier, onModalBarrier);
    QTest::mouseClick(&render().window(), Qt::LeftButton, Qt::NoModifier, onSheetOnly);
    QTest::keyClick(&render().window(), Qt::Key_Escape);
    render().settle();
    EXPECT_EQ(modals(), 1);
    EXPECT_TRUE(overlayShown());
    EXPECT_EQ(updates.host.postponed, 0);

    // Once nothing blocks, the same tap reaches the sheet's barrier again.
    updates.host.requiredValue = false;
    updates.host.notify();
    render().settle();
    EXPECT_FALSE(overlayShown());
    EXPECT_TRUE(render().find(QStringLiteral("content"))->isEnabled());
    // The counter-check for the first click: the same point now closes the sheet, so it was the
    // overlay that held the click back and not a badly chosen position.
    QTest::mouseClick(&render().window(), Qt::LeftButton, Qt::NoModifier, onModalBarrier);
    render().settle();
    EXPECT_EQ(modals(), 0);
}

TEST_F(UpdateOverlayRender, EscapeClosesTheDialogAndTheFocusGoesBack) {
    UpdateWorld& updates = load(R"(
        Rectangle { anchors.fill: parent; color: KvPalette.background }
        TextInput { objectName: "field"; width: 200; height: 30; focus: true; text: "typed" })");
    // Active focus belongs to the window's focused item, so the window is asked to become active
    // first. The assertion below gives the check for returned focus a known start.
    render().window().requestActivate();
    QQuickItem* field = render().find(QStringLiteral("field"));
    field->forceActiveFocus();
    ASSERT_TRUE(field->hasActiveFocus());

    updates.scope->show();
    render().settle();
    ASSERT_TRUE(overlayShown());
    QQuickItem* dialog = render().find(QStringLiteral("updateDialog"));
    QQuickItem* focused = render().window().activeFocusItem();
    ASSERT_NE(focused, nullptr);
    // isAncestorOf() is false for the item itself, so the dialog holding the focus needs its own
    // comparison.
    EXPECT_TRUE(focused == dialog || dialog->isAncestorOf(focused));
    EXPECT_EQ(render().find(QStringLiteral("updateDismiss"))->property("label").toString(), "Close");

    QTest::keyClick(&render().window(), Qt::Key_Escape);
    render().settle();
    EXPECT_FALSE(overlayShown());
    EXPECT_EQ(updates.host.postponed, 1);
    EXPECT_TRUE(field->hasActiveFocus());

    // The barrier dismisses too, and the back gesture with nothing open
    // reaches the navigator.
    updates.scope->show();
    render().settle();
    const QRectF dialogRect = render().geometryOf(QStringLiteral("updateDialog"));
    // Four pixels from the top, in the dialog's centre column: the click meets the barrier only as
    // long as the dialog starts lower than that. The postponed count adds up over the test, hence
    // 2 afterwards.
    QTest::mouseClick(&render().window(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(static_cast<int>(dialogRect.center().x()), 4));
    render().settle();
    EXPECT_FALSE(overlayShown());
    EXPECT_EQ(updates.host.postponed, 2);
}

TEST_F(UpdateOverlayRender, TheRootViewHoldsTheOverlayAboveItsPagesAndTheBackHandler) {
    auto& updates = testing::signedInWithUpdates(render(), QStringLiteral("disconnected"));
    ASSERT_TRUE(render().loadSnippet("Item { RootView { anchors.fill: parent } }", {390, 844}));
    render().settle();
    QQuickItem* compact = render().find(QStringLiteral("compactShell"));
    ASSERT_NE(compact, nullptr);
    // The engine's own singleton, the same object the QML views use, so depth() can be read
    // without a probe item in the scene.
    auto* navigator = render().engine().singletonInstance<Navigator*>(qmlTypeId("Korvane", 1, 0, "Navigator"));

    // A pushed page covers the home page: no prompts then.
    compact->property("openSettings").value<QJSValue>().call();
    render().settle();
    ASSERT_EQ(navigator->depth(), 1);
    // The overlay's presenter passes this on inverted: setCovered(true) reaches the host as
    // setHomeOnTop(false).
    EXPECT_FALSE(updates.host.homeOnTop);

    // The settings page shows the entry below the scope; Escape goes back.
    EXPECT_TRUE(render().find(QStringLiteral("appUpdatesEntry"))->isVisible());
    // Nothing blocks at this point, so the guard lets the gesture through and the depth falls from
    // 1 to 0.
    QTest::keyClick(&render().window(), Qt::Key_Escape);
    render().settle();
    EXPECT_EQ(navigator->depth(), 0);
    EXPECT_TRUE(updates.host.homeOnTop);

    // Required: the overlay is in the root's slot, the content is shut out,
    // and back neither closes it nor reaches the navigator.
    compact->property("openSettings").value<QJSValue>().call();
    updates.host.require("2.0.0");
    render().settle();
    render().savePng(QStringLiteral("update_required_root_390x844"));
    ASSERT_TRUE(overlayShown());
    QQuickItem* slot = render().find(QStringLiteral("updateOverlay"));
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->isAncestorOf(render().find(QStringLiteral("updateDialog"))));
    EXPECT_FALSE(render().find(QStringLiteral("navigator"))->isEnabled());
    // Alt+Left is another gesture that BackHandler accepts. The guard refuses it while an update
    // is required, so the page stays at depth 1.
    QTest::keyClick(&render().window(), Qt::Key_Left, Qt::AltModifier);
    render().settle();
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_TRUE(overlayShown());
}

// Tests that build one render after another.
class UpdateRenders : public ::testing::Test {
protected:
    // Holds the ambient clock at 0 before a test builds its first render, so that motion derived
    // from it does not change the saved pictures.
    void SetUp() override { testing::QmlRender::freezeAmbientClock(0); }
};

TEST_F(UpdateRenders, TheDialogFitsEveryPhaseAtBothSizes) {
    // The last size keeps the narrow width but has little height, which is where tall content is
    // most likely to need scrolling. The first one is also the size the dialog is loaded at.
    const QSize sizes[] = {{390, 844}, {1280, 720}, {390, 480}};
    for (const QString& state : testing::updateDialogStates()) {
        SCOPED_TRACE(state.toStdString());
        // A fresh render for each state keeps the states apart, while the sizes share one render,
        // so the dialog must also adapt to a resize while it is loaded.
        testing::QmlRender render;
        ASSERT_TRUE(testing::loadUpdateDialog(render, state, sizes[0])) << render.errors().toStdString();
        for (const QSize size : sizes) {
            SCOPED_TRACE(size.width());
            render.resize(size);
            render.settle();
            // For example, the state "entry" at 1280 by 720 is saved as update_entry_1280x720.
            render.savePng(QStringLiteral("update_%1_%2x%3").arg(state).arg(size.width()).arg(size.height()));
            QQuickItem* layer = render.find(QStringLiteral("updateOverlayLayer"));
            ASSERT_NE(layer, nullptr);
            // In this state the settings entry is on view and the dialog is closed. The layer
            // exists but is hidden, so the geometry checks are skipped.
            if (state == u"entry") {
                EXPECT_FALSE(layer->isVisible());
                EXPECT_TRUE(render.find(QStringLiteral("appUpdatesAutomatic"))->isVisible());
                continue;
            }
            ASSERT_TRUE(layer->isVisible());
            const QRectF dialog = render.geometryOf(QStringLiteral("updateDialog"));
            EXPECT_LE(dialog.width(), 500);
            EXPECT_GE(dialog.top(), 0);
            EXPECT_LE(dialog.bottom(), size.height());
            // The expected centre is 195 at width 390 and 640 at width 1280; one pixel of
            // tolerance allows for rounding.
            EXPECT_NEAR(dialog.center().x(), size.width() / 2.0, 1);
            // Taller content scrolls inside the dialog.
            QQuickItem* scroller = render.find(QStringLiteral("updateScroller"));
            // Compares two booleans, so it fails both when tall content cannot be scrolled and
            // when content that fits can still be dragged.
            EXPECT_EQ(scroller->property("interactive").toBool(),
                      scroller->property("contentHeight").toReal() > scroller->height());
        }
        // Checked after the last size, so a QML warning raised by a resize fails the state as
        // well.
        EXPECT_TRUE(render.warnings().isEmpty()) << render.errors().toStdString();
    }
}

TEST_F(UpdateRenders, SignInOffersAppUpdatesOnlyWithAnUpdateScope) {
    for (const bool scoped : {false, true}) {
        SCOPED_TRACE(scoped);
        testing::QmlRender render;
        auto& f = render.keep(std::make_unique<testing::ControllerFixture>());
        f.signedOut();
        // The render keeps the world, so the pointer stays valid for this pass; null stands for
        // the pass without an update host.
        UpdateWorld* updates = scoped ? &render.keep(std::make_unique<UpdateWorld>()) : nullptr;
        if (updates) {
            // Has to come before loadSnippet(), since the engine picks its UpdateScope when the
            // views first ask for it.
            render.setUpdateScope(updates->scope.get());
        }
        render.setScope(f.scope.get());
        ASSERT_TRUE(render.loadSnippet(testing::updateRoot("LoginScreen { anchors.fill: parent }"), {390, 844}))
            << render.errors().toStdString();
        render.settle();
        QQuickItem* link = render.find(QStringLiteral("loginAppUpdates"));
        // The link exists in both passes and differs only in visibility, so a null here means a
        // broken scene and not a hidden link.
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->isVisible(), scoped);
        if (updates) {
            render.savePng(QStringLiteral("update_login_link_390x844"));
            QJSValue action = link->property("action").value<QJSValue>();
            action.call();
            EXPECT_TRUE(updates->host.open);
        }
        EXPECT_TRUE(render.warnings().isEmpty()) << render.errors().toStdString();
    }
}

TEST_F(UpdateOverlayRender, TheSettingsEntryOpensTheDialogAndItsPageBackIsGuarded) {
    UpdateWorld& updates = load(R"(
        SettingsScreen {
            objectName: "screen"
            anchors.fill: parent
            property int backs: 0
            back: () => backs++
        })");
    ASSERT_NE(render().find(QStringLiteral("appUpdatesEntry")), nullptr);
    EXPECT_TRUE(render().find(QStringLiteral("appUpdatesEntry"))->isVisible());
    EXPECT_EQ(render().find(QStringLiteral("appUpdatesVersion"))->property("text").toString(), "Version 1.4.2 (42)");

    tap(QStringLiteral("appUpdatesCheck"));
    render().settle();
    ASSERT_TRUE(overlayShown());
    EXPECT_EQ(updates.control.checks, 0); // the check starts in the dialog
    tap(QStringLiteral("updateCheck"));
    EXPECT_EQ(updates.control.checks, 1);

    // The page's own back goes through the guard: it closes the dialog first.
    QObject* screen = render().findObject(QStringLiteral("screen"));
    QObject* guard = screen->property("backGuard").value<QObject*>();
    ASSERT_NE(guard, nullptr);
    // Starts as true so that a call which fails to reach allowBack() leaves it true and fails the
    // check below.
    bool allowed = true;
    QMetaObject::invokeMethod(guard, "allowBack", Q_RETURN_ARG(bool, allowed));
    EXPECT_FALSE(allowed);
    render().settle();
    EXPECT_FALSE(overlayShown());
    EXPECT_EQ(screen->property("backs").toInt(), 0);

    // Without the native library: no switch.
    updates.control.setCapabilities({false, false, false, std::nullopt});
    updates.control.notify();
    render().settle();
    EXPECT_FALSE(render().find(QStringLiteral("appUpdatesAutomatic"))->isVisible());
    EXPECT_TRUE(render().find(QStringLiteral("appUpdatesCheck"))->isVisible());
}

} // namespace
} // namespace korvane
