#include "tools/testsupport/probes.h"

#include <asio/ip/tcp.hpp>

#include <filesystem>
#include <fstream>

namespace korvane::testing {

int threadsNamed(const std::string& name) {
    // The kernel keeps 15 bytes of a thread's name.
    const std::string shown = name.substr(0, 15);
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string seen;
        std::getline(comm, seen);
        count += seen == shown ? 1 : 0;
    }
    return count;
}

bool acceptsOnLoopback(int port) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    asio::error_code error;
    socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, error);
    return !error;
}

int unusedLoopbackPort() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

} // namespace korvane::testing
