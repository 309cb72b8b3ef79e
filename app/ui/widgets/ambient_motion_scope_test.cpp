// AmbientMotionScope and AmbientTicker in a window: motion follows the
// window's visibility, and the clock runs only while a ticker listens.
#include "app/ui/testing/render_test.h"
#include "app/ui/widgets/ambient_motion.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

class AmbientRender : public testing::RenderTest {
protected:
    // Motion is one switch shared by the whole run, so a test that ends with it off, as the
    // minimising one does, would stop the clock for the tests after it.
    void TearDown() override {
        ambientMotion().set(true);
        RenderTest::TearDown();
    }
};

TEST_F(AmbientRender, MotionStopsWhileTheWindowIsHiddenOrMinimised) {
    ASSERT_TRUE(render().loadSnippet("AmbientMotionScope { AmbientTicker { objectName: \"ticker\" } }", {100, 100}));
    EXPECT_TRUE(ambientMotion().value());
    EXPECT_TRUE(ambientClock().hasTimer());
    render().window().showMinimized();
    render().advance(std::chrono::milliseconds(16));
    EXPECT_FALSE(ambientMotion().value());
    EXPECT_FALSE(ambientClock().hasTimer());
    render().window().showNormal();
    render().advance(std::chrono::milliseconds(16));
    EXPECT_TRUE(ambientMotion().value());
    render().window().hide();
    render().advance(std::chrono::milliseconds(16));
    EXPECT_FALSE(ambientMotion().value());
}

// Having no window is not the same as being hidden: motion was on before the scope left and has to
// stay on. setParentItem(nullptr) drops only the visual parent, so the scope itself is still alive
// at the last check.
TEST_F(AmbientRender, AScopeTakenOutOfItsWindowLeavesMotionAsItWas) {
    ASSERT_TRUE(render().loadSnippet("Item { AmbientMotionScope { objectName: \"scope\" } }", {100, 100}));
    auto* scope = qobject_cast<QQuickItem*>(render().findObject(QStringLiteral("scope")));
    ASSERT_NE(scope, nullptr);
    EXPECT_TRUE(ambientMotion().value());
    scope->setParentItem(nullptr);
    EXPECT_TRUE(ambientMotion().value());
}

TEST_F(AmbientRender, ATickerListensOnlyWhileRunningAndShowsTheFrozenTime) {
    // Frozen before loading, so the elapsed time can be compared exactly. Freezing fixes the value
    // but not the timer: once running is true, hasTimer() holds while elapsed stays 7.5.
    testing::QmlRender::freezeAmbientClock(7.5);
    ASSERT_TRUE(render().loadSnippet("Item { AmbientTicker { objectName: \"ticker\"; running: false } }", {100, 100}));
    QObject* ticker = render().findObject(QStringLiteral("ticker"));
    ASSERT_NE(ticker, nullptr);
    EXPECT_FALSE(ambientClock().hasTimer());
    ticker->setProperty("running", true);
    EXPECT_TRUE(ambientClock().hasTimer());
    EXPECT_DOUBLE_EQ(ticker->property("elapsed").toDouble(), 7.5);
    // The ticker goes with its root while still running, so its destruction alone has to take it
    // off the clock.
    delete render().root();
    EXPECT_FALSE(ambientClock().hasTimer());
}

} // namespace
} // namespace korvane
