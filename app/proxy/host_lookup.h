#pragma once
// Name lookups of the local proxy. The system's lookup blocks, so each runs
// on a thread of a small pool: a slow name holds up no other connection, and
// nothing ever waits for a lookup to finish (a stop leaves a blocked thread
// to end on its own and drops its answer).

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace korvane {

class HostLookup final {
public:
    using Addresses = std::vector<asio::ip::tcp::endpoint>;
    using Result = std::pair<std::error_code, Addresses>;
    // Called on a lookup thread and may block; several run at once.
    using Resolve = std::function<Result(const std::string& host, int port)>;
    using Done = std::function<void(std::error_code, Addresses)>;

    // Lookups beyond this many wait for a thread.
    static constexpr std::size_t maxThreads = 8;

    // resolve: the system's lookup (getaddrinfo) when empty; tests give their own.
    HostLookup(asio::io_context& io, Resolve resolve = {});
    // Returns at once; lookups still running finish on their threads unseen.
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // Looks up host for a TCP connection to port; done runs later on the
    // io_context's thread, once, unless cancel or the destructor comes first.
    std::uint64_t start(std::string host, int port, Done done);
    // Calls the lookup's done at once with operation_aborted.
    void cancel(std::uint64_t id);

    // The system's lookup: getaddrinfo for stream sockets of any family.
    [[nodiscard]] static Result systemResolve(const std::string& host, int port);

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace korvane
