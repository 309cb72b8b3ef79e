#include "app/proxy/event_loop.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

TEST(EventLoopTest, ServesEveryHandlerAndReturnsOnceOutOfWork) {
    asio::io_context io;
    int served = 0;
    // Each handler posts the next, so later ones arrive while the loop polls.
    std::function<void()> next = [&] {
        if (++served < 5) {
            asio::post(io, next);
        }
    };
    asio::post(io, next);
    runEventLoop(io, 1h);
    EXPECT_EQ(served, 5);
}

// A linger far longer than the test: only the stop can end the loop, so a
// loop that went on polling after it would never return.
TEST(EventLoopTest, AStopFromAnotherThreadEndsItWhileItIsAwake) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::promise<void> served;
    asio::post(io, [&] { served.set_value(); });
    std::thread stopper([&] {
        served.get_future().wait();
        io.stop();
    });
    runEventLoop(io, 1h);
    stopper.join();
    EXPECT_TRUE(io.stopped());
}

TEST(EventLoopTest, AHandlerThatThrowsLeavesItAndTheRestIsServedOnReentry) {
    asio::io_context io;
    bool after = false;
    asio::post(io, [] { throw std::runtime_error("handler failed"); });
    asio::post(io, [&] { after = true; });
    EXPECT_THROW(runEventLoop(io, 1h), std::runtime_error);
    runEventLoop(io, 1h);
    EXPECT_TRUE(after);
}

} // namespace
} // namespace korvane::testing
