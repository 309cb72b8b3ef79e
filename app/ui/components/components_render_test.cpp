// The components loaded from the real module offscreen: the navigator's
// layers, the power button in every status, flags and the progress bar.
#include "app/ui/components/flag_image.h"
#include "app/ui/components/navigator.h"
#include "app/ui/components/power_button.h"
#include "app/ui/testing/render_test.h"

#include <QScopeGuard>
#include <QTemporaryDir>

namespace korvane {
namespace {

using testing::RenderTest;

// The empty subclass gives these tests a suite name of their own; all behaviour comes from
// RenderTest.
class ComponentsRender : public RenderTest {};

// Forty rows make the sheet's content taller than its cap, so the test measures the limit and not
// a natural height. openBoth pushes one page and opens one sheet, which gives the counts of 1
// checked below.
constexpr char modalScene[] = R"(
Item {
    id: scene
    KvPageStack {
        anchors.fill: parent
        Rectangle { anchors.fill: parent; color: "#0B0E17" }
    }
    KvModalLayer { anchors.fill: parent }
    Component {
        id: page
        Rectangle { objectName: "pushedPage"; color: "#0F1320" }
    }
    Component {
        id: sheet
        KvSheetFrame {
            objectName: "sheetFrame"
            title: "Switch plan"
            Column {
                Repeater {
                    model: 40
                    delegate: KvRow { required property int index; width: 390; title: "Plan " + index }
                }
            }
        }
    }
    function openBoth() {
        Navigator.push(page, {});
        Navigator.openSheet(sheet, {});
    }
}
)";

TEST_F(ComponentsRender, SheetOverAPageClosesWithCloseAll) {
    ASSERT_TRUE(render().loadSnippet(modalScene, {390, 844})) << render().errors().toStdString();
    // The QML function is called by name and the result of the call is not checked; if it did not
    // run, the search for pushedPage below fails.
    QMetaObject::invokeMethod(render().root(), "openBoth");
    render().settle();
    render().savePng(QStringLiteral("components-sheet-over-page-390x844"));

    ASSERT_NE(render().find(QStringLiteral("pushedPage")), nullptr);
    // At 85 % of 844 the sheet is 717.4 high, so its top edge lies near 126.6. The tolerance of 1
    // leaves room for rounding to whole pixels.
    const QRectF sheet = render().geometryOf(QStringLiteral("sheetHolder"));
    // A long list caps the sheet at 85 % of the window, on the bottom edge.
    EXPECT_NEAR(sheet.height(), 0.85 * 844, 1);
    EXPECT_NEAR(sheet.bottom(), 844, 1);
    const QRectF handle = render().geometryOf(QStringLiteral("sheetHandle"));
    EXPECT_EQ(handle.size(), QSizeF(38, 5));
    EXPECT_NEAR(render().find(QStringLiteral("modalBarrier"))->opacity(), 0.55, 0.01);

    // The engine returns the same singleton that the scene's QML calls, so closeAll below acts on
    // the page and the sheet opened there.
    auto* navigator = render().engine().singletonInstance<Navigator*>(qmlTypeId("Korvane", 1, 0, "Navigator"));
    ASSERT_NE(navigator, nullptr);
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(navigator->modalCount(), 1);
    navigator->closeAll();
    render().settle();
    // Both sides are checked after settling: the models must be empty, and the items built from
    // them must be gone from the scene too.
    EXPECT_EQ(navigator->pages()->rowCount(), 0);
    EXPECT_EQ(navigator->modals()->rowCount(), 0);
    EXPECT_EQ(render().find(QStringLiteral("pushedPage")), nullptr);
    EXPECT_EQ(render().find(QStringLiteral("sheetFrame")), nullptr);
}

// The repeater's index doubles as the status, so the four buttons stand for the values 0 to 3. The
// loop casts each status back to its number to find the button by name.
TEST_F(ComponentsRender, PowerButtonLayersByStatus) {
    ASSERT_TRUE(render().loadSnippet(R"(
Grid {
    columns: 2
    Repeater {
        model: 4
        delegate: PowerButton { required property int index; objectName: "power" + index; status: index; size: 144 }
    }
}
)",
                                     {500, 500}))
        << render().errors().toStdString();
    render().settle();
    render().savePng(QStringLiteral("components-power-statuses"));
    struct Case {
        ConnectionStatus status;
        bool rings;
        bool orbit;
    } const cases[] = {
        {ConnectionStatus::disconnected, false, false},
        {ConnectionStatus::connecting, false, true},
        {ConnectionStatus::connected, true, false},
        {ConnectionStatus::error, false, false},
    };
    for (const Case& c : cases) {
        const int i = static_cast<int>(c.status);
        SCOPED_TRACE(i);
        QQuickItem* button = render().find(QStringLiteral("power%1").arg(i));
        ASSERT_NE(button, nullptr);
        // The item is wider than its nominal size: 1.7 * 144 = 244.8. Two columns take 489.6,
        // which fits the 500 wide window.
        EXPECT_DOUBLE_EQ(button->width(), 1.7 * 144);
        // The search starts at the button, not at the scene, because each of the four buttons has
        // layers with these same names.
        auto* rings = button->findChild<PowerRings*>(QStringLiteral("powerRings"));
        auto* orbit = button->findChild<PowerOrbit*>(QStringLiteral("powerOrbit"));
        ASSERT_TRUE(rings && orbit);
        EXPECT_EQ(rings->isVisible(), c.rings);
        EXPECT_EQ(orbit->isVisible(), c.orbit);
        if (c.rings) {
            // The frozen clock stands where the connection began: phase 0.
            EXPECT_EQ(rings->t(), 0);
        }
    }
}

// Follows one button from connecting to connected and back, to show that a status change neither
// resets the orbit nor recolours the icon that is fading out.
TEST_F(ComponentsRender, PowerButtonOrbitResumesAndTheOutgoingIconKeepsItsColour) {
    ASSERT_TRUE(
        render().loadSnippet("PowerButton { objectName: \"power\"; status: ConnectionStatus.connecting }", {300, 300}))
        << render().errors().toStdString();
    QQuickItem* button = render().find(QStringLiteral("power"));
    ASSERT_NE(button, nullptr);
    auto* orbit = button->findChild<PowerOrbit*>(QStringLiteral("powerOrbit"));
    ASSERT_NE(orbit, nullptr);
    render().advance(std::chrono::milliseconds(560));
    const qreal turned = orbit->t();
    // Being well past 0 makes the later comparisons meaningful: an orbit that never moved, or that
    // restarted, could not pass them.
    ASSERT_GT(turned, 0.3);

    button->setProperty("status", static_cast<int>(ConnectionStatus::connected));
    render().advance(std::chrono::milliseconds(150));
    // Halfway through the cross-over the outgoing icon still has the connecting colour.
    QQuickItem* outgoing = render().find(QStringLiteral("powerIcon"));
    ASSERT_NE(outgoing, nullptr);
    // The icon must still be visible here, otherwise the colour check would say nothing about what
    // is on screen during the fade.
    EXPECT_GT(outgoing->opacity(), 0.2);
    EXPECT_EQ(outgoing->property("color").value<QColor>(), powerButtonLook(ConnectionStatus::connecting).iconColor);
    render().settle();
    // The value was read before the status changed, so equality means that the orbit stopped at
    // once and was not reset while hidden.
    EXPECT_EQ(orbit->t(), turned);

    // Connecting again goes on from where the orbit stopped.
    button->setProperty("status", static_cast<int>(ConnectionStatus::connecting));
    render().advance(std::chrono::milliseconds(16));
    EXPECT_GE(orbit->t(), turned);
    // One 16 ms step may turn the orbit a little. The lower bound rules out a restart from 0,
    // since turned is above 0.3, and this one rules out a jump ahead for the time spent connected.
    EXPECT_LT(orbit->t(), turned + 0.1);
}

TEST_F(ComponentsRender, FlagsAndTheirFallbacks) {
    QTemporaryDir flags;
    ASSERT_TRUE(flags.isValid());
    QImage de(30, 18, QImage::Format_ARGB32);
    de.fill(QColor(0xCC0000));
    ASSERT_TRUE(de.save(flags.filePath(QStringLiteral("de.png"))));
    const QString assets = flagAssetRoot();
    setFlagAssetRoot(flags.path());
    // The asset root is shared by the whole process, so it must be restored even when an ASSERT
    // returns early. Declared after the temporary directory, the guard runs before that directory
    // is deleted.
    const auto restore = qScopeGuard([&] { setFlagAssetRoot(assets); });
    ASSERT_TRUE(render().loadSnippet(R"(
Row {
    KvFlag { objectName: "narrow"; code: "de"; flagWidth: 24 }
    KvFlag { objectName: "wide"; code: "de"; flagWidth: 24.5 }
    KvFlag { objectName: "unknown"; code: "zz"; flagWidth: 24 }
    KvFlag { objectName: "globe"; flagWidth: 24 }
}
)",
                                     {200, 60}))
        << render().errors().toStdString();
    render().settle();
    // The heights are 0.7 of the width and stay fractional: 24 gives 16.8 and 24.5 gives 17.15. A
    // height rounded to whole pixels would fail.
    EXPECT_NEAR(render().geometryOf(QStringLiteral("narrow")).height(), 16.8, 1e-6);
    EXPECT_NEAR(render().geometryOf(QStringLiteral("wide")).height(), 17.15, 1e-6);
    // The code "zz" is well formed but has no file in the temporary folder, so this covers a
    // missing image, not a rejected code.
    auto* unknown = render().find(QStringLiteral("unknown"));
    auto* fallback = unknown->findChild<QQuickItem*>(QStringLiteral("flagFallback"));
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(fallback->isVisible());
    auto* image = render().find(QStringLiteral("narrow"))->findChild<QQuickItem*>(QStringLiteral("flagImage"));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->isVisible());
}

} // namespace
} // namespace korvane
