#pragma once
// How the proxy worker runs its event loop: like io_context::run(), but it
// stays awake a little after each event instead of going back to sleep.

#include <asio/io_context.hpp>

#include <chrono>

namespace korvane {

// A thread that goes to sleep after each event and is woken for the next
// pays for the wake-up on every hop of a conversation, which on a loaded or
// virtual machine costs more than the relay itself: a 64-byte round trip
// through the proxy took twice as long as with a short poll after each
// event. Polling longer gained nothing measurable; an idle proxy still sleeps.
inline constexpr std::chrono::microseconds eventLinger{20};

// Serves io until it is stopped or runs out of work, as run() does; after
// each event it polls for `linger` before it waits for the next one. An
// exception from a handler leaves it, as it leaves run().
void runEventLoop(asio::io_context& io, std::chrono::nanoseconds linger = eventLinger);

} // namespace korvane
