/*
 * Compares thread names in the form the system shows them and tests ports with short-lived sockets
 * that close on return.
 */
#include "tools/testsupport/probes.h"

#include "app/testing/app_exit.h"

#include <asio/ip/tcp.hpp>

namespace korvane::testing {

int threadsNamed(const std::string& name) {
    const std::string shown = shownThreadName(name);
    int count = 0;
    for (const std::string& seen : otherThreadNames()) {
        count += seen == shown ? 1 : 0;
    }
    return count;
}

void awaitNoThreadNamed(const std::string& name) {
    awaitNoThreads([shown = shownThreadName(name)](const std::string& seen) { return seen == shown; });
}

bool acceptsOnLoopback(int port) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    asio::error_code error;
    // The error_code overload turns a refused connection into false instead of an exception.
    socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, error);
    return !error;
}

int unusedLoopbackPort() {
    asio::io_context io;
    // Port 0 lets the system choose; the acceptor closes on return, leaving the number without a
    // listener.
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

} // namespace korvane::testing
