#pragma once
// The local proxy's protocol: one accepted client connection, its CONNECT
// or absolute-URI request, the proxy's own answers and, once chosen, its
// upstream, direct or through the gateway.

#include "app/proxy/host_lookup.h"
#include "app/proxy/local_proxy.h"
#include "app/proxy/local_proxy_memory.h"
#include "app/proxy/local_proxy_peer.h"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace korvane::detail {

class Tunnel;

// What the tunnels share with the proxy; they reach it only while alive.
struct ProxyState {
    ProxyState(asio::io_context& context, LocalProxy::RejectedCallback rejected, std::chrono::milliseconds timeout,
               HostLookup::Resolve resolve, RelayPath relayPath)
        : io(context),
          onRejected(std::move(rejected)),
          headTimeout(timeout),
          relay(relayPath),
          lookup(context, std::move(resolve)) {}

    asio::io_context& io;
    LocalProxy::RejectedCallback onRejected;
    const std::chrono::milliseconds headTimeout;
    const RelayPath relay;
    HostLookup lookup;
    std::optional<GatewayEndpoint> endpoint;
    // The endpoint's gateway, once looked up.
    std::optional<HostLookup::Addresses> gatewayAddresses;
    std::unordered_map<Tunnel*, std::shared_ptr<Tunnel>> all;
    std::unordered_set<Tunnel*> gateway;
    // Tunnels' own memory, which outlives the proxy while a tunnel does.
    const std::shared_ptr<TunnelMemory> tunnelMemory = std::make_shared<TunnelMemory>();
    MemoryReturn memoryReturn;

    void forget(Tunnel* tunnel) {
        gateway.erase(tunnel);
        all.erase(tunnel);
        if (memoryReturn.tunnelEnded(all.size())) {
            giveMemoryBack();
        }
    }
};

class Tunnel final : public std::enable_shared_from_this<Tunnel> {
public:
    Tunnel(ProxyState& proxy, asio::ip::tcp::socket socket)
        : proxy_(&proxy),
          headTimeout_(proxy.headTimeout),
          relay_(proxy.relay),
          client_(*this, std::move(socket), relay_) {}

    asio::awaitable<void> handle();
    // Ends both sides in order.
    void destroy() { end(false); }
    // Ends both sides with a reset: one of them failed, and the other must
    // not take what it got for a complete stream.
    void fail() { end(true); }
    void checkFinished() {
        if (!destroyed_ && client_.finished() && (!upstream_ || upstream_->finished())) {
            destroy();
        }
    }
    [[nodiscard]] bool destroyed() const { return destroyed_; }
    [[nodiscard]] std::size_t bufferedBytes() const {
        return client_.bufferedBytes() + (upstream_ ? upstream_->bufferedBytes() : 0);
    }
    Peer& client() { return client_; }

private:
    void end(bool reset);
    asio::awaitable<std::pair<asio::error_code, HostLookup::Addresses>> lookUp(const std::string& host, int port);
    // The gateway's addresses are kept for the next gateway tunnels.
    asio::awaitable<Peer*> connect(const std::string& host, int port, bool gateway = false);
    asio::awaitable<asio::error_code> connectAny(asio::ip::tcp::socket& socket, const HostLookup::Addresses& addresses);
    asio::awaitable<Peer*> connectGateway(const GatewayEndpoint& endpoint);
    asio::awaitable<std::optional<HeadResult>> readGatewayAnswer(Peer& gateway);
    void join(std::string_view bytes);
    void reply(int status, std::string_view text);
    asio::awaitable<void> handleConnect(const std::string& target, const std::optional<GatewayEndpoint>& endpoint,
                                        const std::string& rest);
    asio::awaitable<void> handleRequest(const std::string& method, const std::string& target,
                                        const std::string& version, const std::vector<std::string_view>& headers,
                                        const std::optional<GatewayEndpoint>& endpoint, const std::string& rest);
    void markGateway();
    void reportRejected();

    // None once destroyed: the proxy may be gone by then.
    ProxyState* proxy_;
    const std::chrono::milliseconds headTimeout_;
    const RelayPath relay_;
    Peer client_;
    std::optional<Peer> upstream_;
    std::optional<std::uint64_t> lookup_;
    bool destroyed_ = false;
};

} // namespace korvane::detail
