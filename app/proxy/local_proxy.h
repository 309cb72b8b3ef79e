#pragma once
// The loopback HTTP proxy that browsers talk to while connected: it relays
// CONNECT tunnels and absolute-URI requests directly or through the gateway.

#include "app/proxy/host_lookup.h"

#include <asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// Where and as whom the local proxy reaches the service's gateway.
class GatewayEndpoint final {
public:
    // std::invalid_argument for a port outside 1-65535.
    GatewayEndpoint(std::string host, int port, std::string username, std::string password,
                    std::vector<std::string> bypassList = {}, std::optional<std::string> sessionId = std::nullopt);

    [[nodiscard]] const std::string& host() const { return host_; }
    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] const std::string& username() const { return username_; }
    [[nodiscard]] const std::string& password() const { return password_; }
    // The user's rules as stored in the settings, not expanded.
    [[nodiscard]] const std::vector<std::string>& bypassList() const { return bypassList_; }
    // Present only for a sticky residential session; the proxy does not use it.
    [[nodiscard]] const std::optional<std::string>& sessionId() const { return sessionId_; }

    // The whole value of the Proxy-Authorization header: "Basic " and the
    // Base64 of "username:password".
    [[nodiscard]] std::string authorization() const;

    // "GatewayEndpoint(host:port, <redacted>)": never the user name or password.
    [[nodiscard]] std::string toString() const;

private:
    std::string host_;
    int port_;
    std::string username_;
    std::string password_;
    std::vector<std::string> bypassList_;
    std::optional<std::string> sessionId_;
};

// How a tunnel moves bytes from one socket to the other. zeroCopy passes
// them through a kernel pipe (splice, Linux only) and falls back to copy
// wherever the system refuses it; copy reads them into memory and writes
// them out again.
enum class RelayPath { zeroCopy, copy };

// The proxy runs on an io_context that its owner runs (the proxy worker's
// thread) and that outlives it. Every member must be called on that thread,
// or while the io_context is not running; the rejected callback is called
// there too.
class LocalProxy final {
public:
    using RejectedCallback = std::function<void()>;

    // How long a client or the gateway may take to send a complete head.
    static constexpr std::chrono::milliseconds defaultHeadTimeout{15'000};
    // zeroCopy copies a chatty stream's short steps and splices bulk: it
    // moved more than copy in each case measured (1 MiB and 16 KiB readers,
    // each way) for 0.3-0.4 s of processor time per GiB against 0.5-0.7,
    // and round trips came out the same.
    static constexpr RelayPath defaultRelay = RelayPath::zeroCopy;

    // A stopped proxy with no endpoint. onRejected is called once for every
    // gateway answer 407. headTimeout is shortened, resolve (the name lookup,
    // HostLookup's) replaced and relay chosen only by tests and benchmarks.
    LocalProxy(asio::io_context& io, RejectedCallback onRejected,
               std::chrono::milliseconds headTimeout = defaultHeadTimeout, HostLookup::Resolve resolve = {},
               RelayPath relay = defaultRelay);
    ~LocalProxy();
    LocalProxy(const LocalProxy&) = delete;
    LocalProxy& operator=(const LocalProxy&) = delete;

    // Listens on 127.0.0.1 at a port the system picks and returns it; when
    // already listening returns the same port. Throws std::system_error when
    // no listening socket can be made.
    int start();

    // Replaces the endpoint (none: everything goes direct) and closes every
    // connection that was routed to the gateway; direct ones stay open. The
    // gateway's name is looked up once per endpoint.
    void setEndpoint(std::optional<GatewayEndpoint> endpoint);

    // Closes every connection that was routed to the gateway.
    void dropGatewayConnections();

    // Forgets the endpoint, closes the listening socket and every connection.
    void stop();

    [[nodiscard]] bool listening() const;
    [[nodiscard]] const std::optional<GatewayEndpoint>& endpoint() const;

    // Open connections, and those of them routed to the gateway.
    [[nodiscard]] std::size_t tunnelCount() const;
    [[nodiscard]] std::size_t gatewayTunnelCount() const;
    // Bytes held in head buffers and write queues of all connections.
    [[nodiscard]] std::size_t bufferedBytes() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace korvane
