/*
 * Checks the timing functions by value, then the shared ambient clock on a time source moved by
 * hand. The clock tests share a fixture whose now_ stands in for real time: a test adds a
 * listener, moves now_ and reads the value, so nothing waits and results are exact. Listeners and
 * the motion switch outlive a test, hence the fixture puts both back.
 */
#include "app/ui/widgets/ambient_motion.h"
#include "app/ui/widgets/motion.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using std::chrono::microseconds;

TEST(Breathe, RisesOverTheHalfPeriodAndFallsBack) {
    for (const double p : {1.1, 2.6}) {
        SCOPED_TRACE(p);
        // The second argument is half a cycle: with p = 2.6 the value is 0.5 at 1.3, 1 at 2.6 and
        // 0 again at 5.2. A negative time is valid too, -1.3 giving 0.5.
        const struct {
            double t;
            double expected;
        } cases[] = {{0, 0}, {0.5 * p, 0.5}, {p, 1}, {1.5 * p, 0.5}, {2 * p, 0}, {-0.5 * p, 0.5}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.t);
            EXPECT_NEAR(breathe(c.t, p), c.expected, 1e-6);
        }
    }
}

// The cap limits the index, not the result: 25 steps of 20 capped at 18 give 18 * 20 = 360.
// Without a third argument the cap is 10, so index 11 still gives 400.
TEST(Stagger, StepsUpToTheCap) {
    EXPECT_EQ(stagger(3, 40), 120);
    EXPECT_EQ(stagger(25, 20, 18), 360);
    EXPECT_EQ(stagger(0, 40), 0);
    EXPECT_EQ(stagger(10, 40), 400);
    EXPECT_EQ(stagger(11, 40), 400);
}

// The one clock of the run, reset for each test, on a time source the test moves.
class AmbientClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ambientMotion().set(true);
        ambientClock().setTimeSource([this] { return now_; }, microseconds(0));
    }
    void TearDown() override {
        ambientClock().removeListener(&listener_);
        ambientMotion().set(true);
    }

    // Starts at one second rather than zero, so a clock that returned the raw source time would
    // give 1.5 instead of 0.5 in the first test.
    microseconds now_{1'000'000};
    QObject listener_;
};

TEST_F(AmbientClockTest, RunsOnlyWhileSomethingListens) {
    AmbientClock& clock = ambientClock();
    EXPECT_FALSE(clock.hasTimer());
    clock.addListener(&listener_);
    EXPECT_TRUE(clock.hasTimer());
    now_ += microseconds(500'000);
    EXPECT_DOUBLE_EQ(clock.value(), 0.5);
    clock.removeListener(&listener_);
    EXPECT_FALSE(clock.hasTimer());
    // These two seconds pass with no listener and must not count, or the value would be 2.5.
    now_ += microseconds(2'000'000);
    EXPECT_DOUBLE_EQ(clock.value(), 0.5);
}

TEST_F(AmbientClockTest, MotionOffFreezesTheValueAndOnResumesIt) {
    AmbientClock& clock = ambientClock();
    clock.addListener(&listener_);
    now_ += microseconds(1'250'000);
    ambientMotion().set(false);
    EXPECT_FALSE(clock.hasTimer());
    now_ += microseconds(60'000'000);
    EXPECT_DOUBLE_EQ(clock.value(), 1.25);
    // The listener stayed registered while motion was off, so the timer returns without a second
    // addListener(). The minute in between is dropped: 1.25 + 0.25 = 1.5.
    ambientMotion().set(true);
    EXPECT_TRUE(clock.hasTimer());
    now_ += microseconds(250'000);
    EXPECT_DOUBLE_EQ(clock.value(), 1.5);
}

TEST_F(AmbientClockTest, ADestroyedListenerStopsTheClock) {
    AmbientClock& clock = ambientClock();
    {
        QObject shortLived;
        clock.addListener(&shortLived);
        EXPECT_TRUE(clock.hasTimer());
    }
    EXPECT_FALSE(clock.hasTimer());
    EXPECT_EQ(clock.listenerCount(), 0);
}

} // namespace
} // namespace korvane
