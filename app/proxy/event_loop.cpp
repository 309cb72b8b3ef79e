#include "app/proxy/event_loop.h"

#include <algorithm>
#include <utility>

namespace korvane {

namespace {

// After n empty windows in a row, 2^(n-1) - 1 events go without one, at
// most 63: a window that the answers miss now and then costs what it did,
// one that they always miss a sixty-fourth of that.
constexpr unsigned mostMisses = 7;

unsigned eventsToSkip(unsigned misses) {
    return misses < 2 ? 0 : (1U << (std::min(misses, mostMisses) - 1)) - 1;
}

thread_local bool bulkTurn = false;

} // namespace

bool Linger::afterWait(bool bulk, Clock::time_point now) {
    if (bulk) {
        ++counts_.bulkTurns;
        return false;
    }
    if (skip_ > 0) {
        --skip_;
        return false;
    }
    ++counts_.windows;
    until_ = now + window_;
    return true;
}

bool Linger::afterPoll(std::size_t served, bool bulk, Clock::time_point began, Clock::time_point now) {
    if (served > 0) {
        ++counts_.caught;
        misses_ = 0;
        if (bulk) {
            ++counts_.bulkTurns;
            return false;
        }
        until_ = now + window_;
        return true;
    }
    // An empty poll takes a microsecond or two; one that took a window
    // lost the core to other work.
    if (now - began > window_) {
        ++counts_.preempted;
        misses_ = mostMisses;
        skip_ = eventsToSkip(misses_);
        return false;
    }
    if (now < until_) {
        return true;
    }
    ++counts_.emptyWindows;
    misses_ = std::min(misses_ + 1, mostMisses);
    skip_ = eventsToSkip(misses_);
    return false;
}

void markBulkTurn() {
    bulkTurn = true;
}

bool takeBulkTurn() {
    return std::exchange(bulkTurn, false);
}

void runEventLoop(asio::io_context& io, Linger& linger) {
    using Clock = Linger::Clock;
    // A mark left by a handler that threw belongs to no turn of this loop.
    (void)takeBulkTurn();
    for (;;) {
        linger.beforeWait();
        if (io.run_one() == 0) {
            return;
        }
        auto at = Clock::now();
        bool polling = linger.afterWait(takeBulkTurn(), at);
        while (polling && !io.stopped()) {
            const std::size_t served = io.poll();
            const auto now = Clock::now();
            polling = linger.afterPoll(served, takeBulkTurn(), at, now);
            at = now;
        }
    }
}

void runEventLoop(asio::io_context& io) {
    Linger linger;
    runEventLoop(io, linger);
}

} // namespace korvane
