#include "app/proxy/event_loop.h"

#include "app/proxy/local_proxy_test_support.h"
#include "tools/testsupport/test_target_server.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;
using Clock = Linger::Clock;
using Mode = TestTargetServer::Mode;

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
    Linger linger(1h);
    runEventLoop(io, linger);
    EXPECT_EQ(served, 5);
}

// A window far longer than the test: only the stop can end the loop, so a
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
    Linger linger(1h);
    runEventLoop(io, linger);
    stopper.join();
    EXPECT_TRUE(io.stopped());
}

TEST(EventLoopTest, AHandlerThatThrowsLeavesItAndTheRestIsServedOnReentry) {
    asio::io_context io;
    bool after = false;
    asio::post(io, [] { throw std::runtime_error("handler failed"); });
    asio::post(io, [&] { after = true; });
    Linger linger(1h);
    EXPECT_THROW(runEventLoop(io, linger), std::runtime_error);
    runEventLoop(io, linger);
    EXPECT_TRUE(after);
}

constexpr Clock::duration window = 20us;

// What comes in a window opened after an event.
enum class Then {
    answer, // the next hop 5 µs later, then nothing
    nothing,
    lostCore, // an empty poll that took a millisecond
};

// One event that the loop waited for, and, if the linger opens a window
// after it, empty polls of a microsecond each until it closes, with what
// `then` says in between. Whether a window was opened.
bool serveEvent(Linger& linger, Clock::time_point& now, Then then) {
    now += 1ms;
    linger.beforeWait();
    if (!linger.afterWait(false, now)) {
        return false;
    }
    const auto answerAt = now + 5us;
    for (bool polling = true; polling;) {
        const auto began = now;
        std::size_t served = 0;
        if (then == Then::lostCore) {
            now += 1ms;
        } else {
            now += 1us;
            if (then == Then::answer && now >= answerAt && now < answerAt + 1us) {
                served = 1;
            }
        }
        polling = linger.afterPoll(served, false, began, now);
    }
    return true;
}

int windowsOver(Linger& linger, Clock::time_point& now, int events, Then then) {
    int opened = 0;
    for (int i = 0; i < events; ++i) {
        opened += serveEvent(linger, now, then) ? 1 : 0;
    }
    return opened;
}

TEST(LingerTest, AWindowStaysOpenWhileEventsComeAndClosesOnceNoneHasComeForItsLength) {
    Linger linger(window);
    auto now = Clock::now();
    ASSERT_TRUE(linger.afterWait(false, now));
    const auto poll = [&](std::size_t served, Clock::duration after) {
        const auto began = now;
        now += after;
        return linger.afterPoll(served, false, began, now);
    };
    EXPECT_TRUE(poll(0, 15us));
    EXPECT_TRUE(poll(1, 1us));
    // Counted from the event caught, not from the window's start.
    EXPECT_TRUE(poll(0, 19us));
    EXPECT_FALSE(poll(0, 2us));
    EXPECT_EQ(linger.counts().caught, 1U);
    EXPECT_EQ(linger.counts().emptyWindows, 1U);
}

TEST(LingerTest, ABulkTurnOpensNoWindowAndEndsTheOneItCameIn) {
    Linger linger(window);
    const auto now = Clock::now();
    EXPECT_FALSE(linger.afterWait(true, now));
    ASSERT_TRUE(linger.afterWait(false, now));
    EXPECT_FALSE(linger.afterPoll(1, true, now, now + 1us));
    EXPECT_EQ(linger.counts().bulkTurns, 2U);
}

TEST(LingerTest, WindowsThatEndEmptyComeEverMoreRarelyUntilOneCatchesAnEvent) {
    Linger linger(window);
    auto now = Clock::now();
    // Answers that come soon keep a window after every event.
    EXPECT_EQ(windowsOver(linger, now, 100, Then::answer), 100);
    // Without them each empty window doubles the run of events without
    // one, up to 63: windows after 1, 3, 7, 15, 31, 63, 127, 191 and 255.
    EXPECT_EQ(windowsOver(linger, now, 256, Then::nothing), 9);
    // The next window catches its answer, and every event has one again.
    int withoutWindow = 0;
    while (!serveEvent(linger, now, Then::answer)) {
        ++withoutWindow;
    }
    EXPECT_LT(withoutWindow, 64);
    EXPECT_EQ(windowsOver(linger, now, 20, Then::answer), 20);
}

TEST(LingerTest, AWindowThatLostTheCoreStopsTheWindowsForSixtyThreeEvents) {
    Linger linger(window);
    auto now = Clock::now();
    ASSERT_TRUE(serveEvent(linger, now, Then::lostCore));
    EXPECT_EQ(linger.counts().preempted, 1U);
    EXPECT_EQ(windowsOver(linger, now, 63, Then::answer), 0);
    EXPECT_EQ(windowsOver(linger, now, 10, Then::answer), 10);
}

// The proxy on a loop whose windows last longer than any hop of these tests
// can take on any machine, so that whether it waited or polled shows in its
// counts alone.
class LingeringProxyTest : public ProxyTest {
protected:
    LingeringProxyTest() : ProxyTest({}, 60s) {}

    void openTunnel(LoopbackClient& client, int targetPort) {
        client.send("CONNECT 127.0.0.1:" + std::to_string(targetPort) + " HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(client.readUntil("\r\n\r\n"));
    }
};

TEST_F(LingeringProxyTest, AConversationKeepsTheLoopAwakeBetweenItsHops) {
    TestTargetServer echo(Mode::echo);
    LoopbackClient client(port_);
    openTunnel(client, echo.port());
    const Linger::Counts before = lingerCounts();
    constexpr std::size_t trips = 100;
    std::size_t expected = client.received().size();
    for (std::size_t i = 0; i < trips; ++i) {
        client.send(std::string(64, static_cast<char>('a' + i % 26)));
        expected += 64;
        ASSERT_TRUE(client.readBytes(expected));
    }
    // Every hop was served by a poll (one poll may serve several).
    const Linger::Counts after = lingerCounts();
    EXPECT_EQ(after.waits, before.waits);
    EXPECT_GT(after.caught, before.caught);
    EXPECT_EQ(after.bulkTurns, before.bulkTurns);
}

TEST_F(LingeringProxyTest, ABulkTunnelSendsTheLoopBackToWaitingAfterEachOfItsTurns) {
    TestTargetServer flood(Mode::flood);
    LoopbackClient client(port_);
    openTunnel(client, flood.port());
    // The client reads nothing until the proxy holds bytes it could not pass
    // on: from then on the tunnel is full.
    ASSERT_TRUE(waitForProxy([](LocalProxy& proxy) { return proxy.bufferedBytes() > 0; }));
    const Linger::Counts before = lingerCounts();
    ASSERT_TRUE(client.readBytes(client.received().size() + (std::size_t{8} << 20), 60s));
    const Linger::Counts after = lingerCounts();
    const std::size_t bulkTurns = after.bulkTurns - before.bulkTurns;
    ASSERT_GT(bulkTurns, 0U);
    EXPECT_GE(after.waits - before.waits, bulkTurns);
}

} // namespace
} // namespace korvane::testing
