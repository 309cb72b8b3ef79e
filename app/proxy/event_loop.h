#pragma once
// How the proxy worker runs its event loop: like io_context::run(), but
// after an event of a conversation it may stay awake a little for the next
// one instead of going back to sleep.

#include <asio/io_context.hpp>

#include <chrono>
#include <cstddef>

namespace korvane {

// A thread that goes to sleep after each event and is woken for the next
// pays for the wake-up on every hop of a conversation: on a calm core a
// 64-byte round trip through the proxy took 64 µs, and 48.5 µs with a short
// poll after each event. Polling longer gained nothing measurable.
inline constexpr std::chrono::microseconds eventLinger{20};

// Decides, event by event, whether a loop polls for the next event for a
// window before it sleeps. A window pays when the next hop of a
// conversation comes while it lasts. It does not after a bulk turn (one that
// moved a whole step, or that filled its target): the next event comes when
// a buffer has room again, no sooner than a sleep ends. Nor while windows
// keep ending empty (the other side answers later than that), so those are
// opened ever more rarely; nor on a core that other work wants, where the
// poll only takes the core from it and a sleeper is woken first anyway.
// Shared by the proxy's loop and the bench's minimal relays; times come in
// as arguments.
class Linger final {
public:
    using Clock = std::chrono::steady_clock;

    // What it has decided so far.
    struct Counts {
        // Times the loop waited for an event.
        std::size_t waits = 0;
        std::size_t windows = 0;
        // Polls that found an event.
        std::size_t caught = 0;
        std::size_t emptyWindows = 0;
        // Bulk turns, each of which sent the loop back to waiting.
        std::size_t bulkTurns = 0;
        // Empty polls that took longer than a window: the thread lost its core.
        std::size_t preempted = 0;
    };

    explicit Linger(Clock::duration window = eventLinger) : window_(window) {}

    // The loop is going to wait for an event.
    void beforeWait() { ++counts_.waits; }
    // After it has served the event it waited for, at `now`: whether to
    // open a window. bulk: the turn served was a bulk turn.
    [[nodiscard]] bool afterWait(bool bulk, Clock::time_point now);
    // After one poll in a window, begun at `began` and ended at `now`, that
    // served `served` events: whether to poll again.
    [[nodiscard]] bool afterPoll(std::size_t served, bool bulk, Clock::time_point began, Clock::time_point now);

    [[nodiscard]] const Counts& counts() const { return counts_; }

private:
    const Clock::duration window_;
    Clock::time_point until_;
    // Windows in a row that ended empty.
    unsigned misses_ = 0;
    // Events still to serve without a window.
    unsigned skip_ = 0;
    Counts counts_;
};

// Tells the loop on this thread that the turn now running is a bulk turn.
void markBulkTurn();
// Whether a bulk turn was marked since the last call; clears the mark.
[[nodiscard]] bool takeBulkTurn();

// Serves io until it is stopped or runs out of work, as run() does, asking
// linger after each event whether to poll for the next before it waits. An
// exception from a handler leaves it, as it leaves run().
void runEventLoop(asio::io_context& io, Linger& linger);
// The same with a window of eventLinger.
void runEventLoop(asio::io_context& io);

} // namespace korvane
