#pragma once
// Small looks at this process and the loopback interface for tests: threads
// by name, whether a port accepts, a port nobody listens on.

#include <string>

namespace korvane::testing {

// Other threads of this process named name (as far as Linux keeps a name).
[[nodiscard]] int threadsNamed(const std::string& name);

// Runs the event loop until no other thread of this process is named name
// (awaitNoThreads in app_exit.h).
void awaitNoThreadNamed(const std::string& name);

// Whether a TCP connection to 127.0.0.1:port is accepted.
[[nodiscard]] bool acceptsOnLoopback(int port);

// A loopback port that was free a moment ago and has no listener now.
[[nodiscard]] int unusedLoopbackPort();

} // namespace korvane::testing
