#include "app/proxy/event_loop.h"

namespace korvane {

void runEventLoop(asio::io_context& io, std::chrono::nanoseconds linger) {
    using Clock = std::chrono::steady_clock;
    while (io.run_one() > 0) {
        auto awakeUntil = Clock::now() + linger;
        while (!io.stopped()) {
            if (io.poll() > 0) {
                awakeUntil = Clock::now() + linger;
            } else if (Clock::now() >= awakeUntil) {
                break;
            }
        }
    }
}

} // namespace korvane
