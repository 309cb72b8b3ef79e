#include "app/state/serial_queue.h"

#include "app/state/testing/controller_fakes.h"
#include "app/testing/wait_task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace korvane {
namespace {

using testing::Gate;

TEST(SerialQueue, RunsStepsOneAtATimeInOrderAndSurvivesFailures) {
    SerialQueue queue;
    std::vector<int> log;
    Gate first;
    auto a = queue.run([&]() -> QCoro::Task<> {
        log.push_back(1);
        co_await first;
        log.push_back(2);
        throw std::runtime_error("first failed");
    });
    auto b = queue.run([&]() -> QCoro::Task<> {
        log.push_back(3);
        co_return;
    });
    EXPECT_TRUE(log.empty()); // nothing starts before the next turn of the event loop
    ASSERT_TRUE(testing::spinUntil([&] { return first.waiting() > 0; }));
    EXPECT_EQ(log, (std::vector<int>{1})); // the second waits for the first
    first.open();
    EXPECT_THROW(testing::waitForTask(std::move(a)), std::runtime_error);
    testing::waitForTask(std::move(b)); // its own outcome: success
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));

    // A step queued after everything finished starts on the next turn.
    bool ran = false;
    auto c = queue.run([&]() -> QCoro::Task<> {
        ran = true;
        co_return;
    });
    EXPECT_FALSE(ran);
    testing::waitForTask(std::move(c));
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace korvane
