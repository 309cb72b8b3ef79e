// The entrance and switch animations on the harness's animation clock.
#include "app/ui/testing/render_test.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace korvane {
namespace {

using std::chrono::milliseconds;

class MotionRender : public testing::RenderTest {
protected:
    // Reads a numeric property of a named QML object. A missing object records a failure and
    // yields −1, so the test goes on without dereferencing null.
    [[nodiscard]] qreal real(const char* name, const char* property) {
        QObject* object = render().findObject(QString::fromLatin1(name));
        EXPECT_NE(object, nullptr) << name;
        return object ? object->property(property).toReal() : -1;
    }
};

TEST_F(MotionRender, FadeSlideInStartsLowAndTransparentAndRunsOnce) {
    ASSERT_TRUE(render().loadSnippet(R"(
        Item {
            FadeSlideIn { objectName: "now"; offset: 16; Rectangle { objectName: "nowChild"; width: 50; height: 20 } }
            FadeSlideIn { objectName: "later"; delay: 200; offset: 16; Rectangle { width: 50; height: 20 } }
        })",
                                     {200, 100}));
    // The undelayed one moves from its first frames on, the other waits.
    render().advance(milliseconds(32));
    EXPECT_GT(real("now", "progress"), 0);
    EXPECT_LT(real("now", "progress"), 1);
    EXPECT_EQ(real("later", "progress"), 0);
    render().advance(milliseconds(150));
    // 32 + 150 = 182 ms have passed, still short of the 200 ms delay.
    EXPECT_EQ(real("later", "progress"), 0);
    render().settle();
    EXPECT_EQ(real("now", "progress"), 1);
    EXPECT_EQ(real("later", "progress"), 1);
    // At the end the 16 pixel offset is used up, so the child lies at y = 0 with its declared
    // size.
    EXPECT_EQ(render().geometryOf(QStringLiteral("nowChild")), QRectF(0, 0, 50, 20));
}

// Entrances rise 16 pixels unless told otherwise.
TEST_F(MotionRender, FadeSlideInAtItsStartIsOffsetAndInvisible) {
    ASSERT_TRUE(render().loadSnippet(R"(
        Item { FadeSlideIn { objectName: "f"; delay: 1000; Rectangle { objectName: "c"; width: 5; height: 5 } } }
    )",
                                     {100, 100}));
    // The test advances no time itself, so the 1000 ms delay is still pending and the start state
    // can be read.
    EXPECT_EQ(render().geometryOf(QStringLiteral("c")).top(), 16);
    // An item's opacity property leaves out its ancestors' opacity, so the fade is read from the
    // child's parent rather than from the rectangle.
    EXPECT_EQ(render().find(QStringLiteral("c"))->parentItem()->opacity(), 0);
}

// Only the progress handler writes lastProgress, so finding the initial −1 at the end proves that
// progress never changed, neither during the delay nor after the removal.
TEST_F(MotionRender, FadeSlideInRemovedBeforeItsDelayNeverStarts) {
    ASSERT_TRUE(render().loadSnippet(R"(
        Item {
            property bool shown: true
            property real lastProgress: -1
            Loader {
                active: parent.shown
                sourceComponent: FadeSlideIn {
                    delay: 300
                    onProgressChanged: parent.parent.lastProgress = progress
                    Item {}
                }
            }
        })",
                                     {100, 100}));
    render().advance(milliseconds(100));
    // Deactivates the Loader, which destroys the FadeSlideIn with 200 of its 300 ms still to wait;
    // settling afterwards gives a leftover timer the chance to show itself.
    render().root()->setProperty("shown", false);
    render().settle();
    EXPECT_EQ(render().root()->property("lastProgress").toReal(), -1);
}

TEST_F(MotionRender, PopInOvershootsAndSettlesAtFullSize) {
    ASSERT_TRUE(render().loadSnippet(R"(
        Item { PopIn { objectName: "pop"; x: 20; y: 20; Rectangle { width: 10; height: 10 } } }
    )",
                                     {100, 100}));
    qreal highest = 0;
    // Samples before each step, so the first reading is the state after loading; 30 steps of 16 ms
    // cover 480 ms, by which time the animation must have ended.
    for (int frame = 0; frame < 30; ++frame) {
        const qreal s = real("pop", "scale");
        const qreal o = real("pop", "opacity");
        // Opacity follows scale: 0 at scale 0.4, 0.5 at 0.7 and 1 at 1.0. The clamp keeps it at 1
        // while the scale overshoots.
        EXPECT_NEAR(o, std::clamp((s - 0.4) / 0.6, 0.0, 1.0), 1e-6);
        highest = std::max(highest, s);
        render().advance(milliseconds(16));
    }
    EXPECT_GT(highest, 1.0);
    EXPECT_EQ(real("pop", "scale"), 1);
    EXPECT_EQ(real("pop", "opacity"), 1);
}

TEST_F(MotionRender, KvSwitcherKeepsTheOldValueOnTheWayOutAndUpdatesInPlaceUnderTheSameKey) {
    ASSERT_TRUE(render().loadSnippet(R"(
        KvSwitcher {
            key: "a"
            value: "first"
            delegate: Text { required property var value; text: value; objectName: "slot-" + value }
        })",
                                     {200, 100}));
    QQuickItem* root = render().root();
    // Held as a pointer because the object name follows the value and stops being "slot-first"
    // after the first update. The QPointer also turns null when the item is destroyed, which the
    // last check relies on.
    QPointer<QQuickItem> first = render().find(QStringLiteral("slot-first"));
    ASSERT_NE(first, nullptr);

    // Same key: the content takes the value, nothing animates.
    root->setProperty("value", QStringLiteral("second"));
    render().advance(milliseconds(16));
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("second"));
    EXPECT_EQ(first->parentItem()->opacity(), 1);

    // New key and value, in either order: both live, the leaving one still
    // shows "second".
    root->setProperty("value", QStringLiteral("third"));
    // The value changed while the key was still "a", yet the leaving content must not take it. A
    // switcher that passed a new value on at once, without waiting for a possible key change,
    // would show "third" in both slots.
    root->setProperty("key", QStringLiteral("b"));
    render().advance(milliseconds(100));
    QQuickItem* third = render().find(QStringLiteral("slot-third"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("second"));
    // Strictly between 0 and 1, so 100 ms after the switch the old content is still fading rather
    // than untouched or already gone.
    EXPECT_GT(first->parentItem()->opacity(), 0);
    EXPECT_LT(first->parentItem()->opacity(), 1);
    EXPECT_GT(third->parentItem()->opacity(), 0);
    // The entering one lies on top.
    EXPECT_GT(third->parentItem()->z() + third->parentItem()->parentItem()->childItems().indexOf(third->parentItem()),
              first->parentItem()->parentItem()->childItems().indexOf(first->parentItem()));
    render().settle();
    EXPECT_EQ(third->parentItem()->opacity(), 1);
    // The leaving content is destroyed once its fade ends, not just hidden.
    EXPECT_TRUE(first.isNull());
}

TEST_F(MotionRender, RowsSkeletonBarsCycleThroughThreeWidths) {
    ASSERT_TRUE(render().loadSnippet("Item { RowsSkeleton { width: 400; count: 4 } }", {400, 300}));
    // This leaves 332 pixels, so the bars are 149.4, 199.2, 249 and again 149.4 wide; the fourth
    // row shows that the widths start over.
    const qreal remaining = 400 - 28 - 24 - 16;
    const qreal fractions[] = {0.45, 0.60, 0.75, 0.45};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QRectF bar = render().geometryOf(QStringLiteral("skeletonBar%1").arg(i));
        EXPECT_NEAR(bar.width(), fractions[i] * remaining, 1e-9);
        // Only the width varies by row; the left edge and the height are the same for all four.
        EXPECT_EQ(bar.left(), 54);
        EXPECT_EQ(bar.height(), 13);
    }
}

} // namespace
} // namespace korvane
