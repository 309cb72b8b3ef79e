/*
 * Drives AsyncValue with loads that stop at a gate, so each test decides when and in which order
 * they end. Opening a gate resumes its load before open() returns, which is why values and
 * callback counts are checked on the very next line.
 */
#include "app/ui/screens/location/async_value.h"

#include "app/state/testing/controller_fakes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvane {
namespace {

// A load that waits at its gate and then answers, or fails on a negative value.
AsyncValue<int>::Load held(testing::Gate& gate, int answer, int* calls = nullptr) {
    // The coroutine reads its captures from the lambda object, which must therefore live until the
    // load ends; AsyncValue keeps its own copy of the load for that long. The gate is held by
    // reference and has to outlive the load.
    return [&gate, answer, calls]() -> QCoro::Task<int> {
        if (calls != nullptr) {
            // Counted before the gate, so `calls` tells how many loads started, not how many
            // ended.
            ++*calls;
        }
        co_await gate;
        if (answer < 0) {
            throw std::runtime_error("failed");
        }
        co_return answer;
    };
}

TEST(AsyncValue, LoadsOncePerKeyKeepingTheLastValueWhileTheNextLoads) {
    int changes = 0;
    int calls = 0;
    AsyncValue<int> value([&] { ++changes; });
    testing::Gate first;
    EXPECT_TRUE(value.use(QStringLiteral("a"), held(first, 1, &calls)));
    EXPECT_FALSE(value.value());
    EXPECT_TRUE(value.loading());
    // The same key never reloads, also while loading.
    EXPECT_FALSE(value.use(QStringLiteral("a"), held(first, 9, &calls)));
    first.open();
    EXPECT_EQ(value.value(), 1);
    EXPECT_FALSE(value.loading());
    EXPECT_EQ(changes, 1);

    testing::Gate second;
    EXPECT_TRUE(value.use(QStringLiteral("b"), held(second, 2, &calls)));
    EXPECT_EQ(value.value(), 1);
    EXPECT_TRUE(value.loading());
    second.open();
    EXPECT_EQ(value.value(), 2);
    // Two starts, for "a" and "b": the refused second use of "a" never ran its load, so its answer
    // 9 never appears.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(changes, 2);

    // Without keeping the last value a new key starts empty.
    testing::Gate third;
    value.use(QStringLiteral("c"), held(third, 3), false);
    EXPECT_FALSE(value.value());
    third.open();
    EXPECT_EQ(value.value(), 3);
}

// "fast" replaces "slow" and fails, which clears the value and calls back once. When "slow" then
// ends with 1, its generation is out of date and the result is dropped.
TEST(AsyncValue, AReplacedLoadIsIgnoredAndAFailureReadsAsNoValue) {
    int changes = 0;
    AsyncValue<int> value([&] { ++changes; });
    testing::Gate slow;
    testing::Gate fast;
    value.use(QStringLiteral("slow"), held(slow, 1));
    value.use(QStringLiteral("fast"), held(fast, -1));
    fast.open();
    EXPECT_FALSE(value.value());
    EXPECT_FALSE(value.loading());
    slow.open();
    EXPECT_FALSE(value.value());
    EXPECT_EQ(changes, 1);
}

TEST(AsyncValue, ALoadThatOutlivesItsValueEndsQuietly) {
    // Declared outside the block because the load still waits on it after the AsyncValue is gone.
    testing::Gate gate;
    int changes = 0;
    {
        AsyncValue<int> value([&] { ++changes; });
        value.use(QStringLiteral("a"), held(gate, 1));
    }
    gate.open();
    EXPECT_EQ(changes, 0);
}

TEST(AsyncValue, ALoadThatEndsAtOnceIsReadyWithoutACallBack) {
    int changes = 0;
    AsyncValue<int> value([&] { ++changes; });
    value.use(QStringLiteral("a"), []() -> QCoro::Task<int> { co_return 5; });
    EXPECT_EQ(value.value(), 5);
    EXPECT_FALSE(value.loading());
    // The caller of use() reads the value itself in this case; a callback from inside use() would
    // make a presenter refresh in the middle of its own rebuild.
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace korvane
