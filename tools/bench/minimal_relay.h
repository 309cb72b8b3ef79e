#pragma once
// The yardsticks of proxy_bench: the least a relay with the local proxy's
// step can do. One thread, level-triggered epoll, polling after an event
// where the proxy worker would (korvane::Linger), at most 65,536 bytes a step
// and 16 steps per readiness event, nothing else: no heads, no time limits,
// no tunnel bookkeeping beyond two sockets and what one of them has not taken.

#include <vector>

namespace korvane::bench {

enum class MinimalRelay {
    splice,     // through one pipe per direction
    spliceMore, // the same, with SPLICE_F_MORE on full steps and a push when the turn ends
    copy,       // through one 64 KiB buffer per direction
    copyMore,   // the same, with MSG_MORE on full steps and a push when the turn ends
};

// A listening socket whose connections go on to 127.0.0.1:targetPort.
struct Forward {
    int listener;
    int targetPort;
};

// Accepts on every listener for as long as the process lives and relays each
// connection to its target.
[[noreturn]] void runMinimalRelay(const std::vector<Forward>& forwards, MinimalRelay kind);

} // namespace korvane::bench
