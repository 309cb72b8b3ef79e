/*
 * Checks reading a process's start time and waiting for its end, using real child processes. The
 * waits run in a second thread, so the test can tell a wait that still blocks from one that has
 * returned.
 */
#include "platform/update/process_identity.h"

#include "platform/update/testing/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>

#include <unistd.h>

namespace korvane::update {
namespace {

using namespace std::chrono_literals;

TEST(ProcessIdentityTest, ReadsTheStartTimeOfALiveProcessOnly) {
    EXPECT_TRUE(processStartTicks(::getpid()));
    testing::ChildProcess ended("/bin/true", {});
    (void)ended.wait();
    // Needs the wait above: a process that ended but was not collected still has its /proc entry.
    EXPECT_FALSE(processStartTicks(ended.pid()));
}

TEST(ProcessIdentityTest, WaitsForTheProcessToEnd) {
    testing::ChildProcess sleeper("/bin/sleep", {"30"});
    const auto started = processStartTicks(sleeper.pid());
    ASSERT_TRUE(started);
    auto waited = std::async(std::launch::async, [&] { waitForProcessExit(sleeper.pid(), *started); });
    EXPECT_EQ(waited.wait_for(300ms), std::future_status::timeout);
    // The sleep would last 30 seconds, so a return within 10 comes from this signal.
    sleeper.kill(SIGTERM);
    EXPECT_EQ(waited.wait_for(10s), std::future_status::ready);
    (void)sleeper.wait();
}

TEST(ProcessIdentityTest, AnotherProcessUnderTheIdCountsAsTheEnd) {
    // The id now names a process with another start time: the one waited
    // for has ended, whatever holds its id today.
    testing::ChildProcess sleeper("/bin/sleep", {"30"});
    const auto started = processStartTicks(sleeper.pid());
    ASSERT_TRUE(started);
    // One tick off stands for a reused id, so the wait returns while the sleeper is still running.
    auto waited = std::async(std::launch::async, [&] { waitForProcessExit(sleeper.pid(), *started + 1); });
    EXPECT_EQ(waited.wait_for(10s), std::future_status::ready);
    testing::ChildProcess ended("/bin/true", {});
    (void)ended.wait();
    EXPECT_NO_THROW(waitForProcessExit(ended.pid(), 0));
}

} // namespace
} // namespace korvane::update
