#include "app/proxy/local_proxy.h"

#include "app/proxy/local_proxy_tunnel.h"
#include "app/proxy/socket_setup.h"

#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <sodium.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {

using asio::ip::tcp;

namespace {

// How long accepting pauses when the process is out of descriptors.
constexpr std::chrono::milliseconds acceptBackOff{50};

} // namespace

GatewayEndpoint::GatewayEndpoint(std::string host, int port, std::string username, std::string password,
                                 std::vector<std::string> bypassList, std::optional<std::string> sessionId)
    : host_(std::move(host)),
      port_(port),
      username_(std::move(username)),
      password_(std::move(password)),
      bypassList_(std::move(bypassList)),
      sessionId_(std::move(sessionId)) {
    if (port_ < 1 || port_ > 65535) {
        throw std::invalid_argument("The gateway port " + std::to_string(port_) + " is out of range");
    }
}

std::string GatewayEndpoint::authorization() const {
    const std::string login = username_ + ":" + password_;
    std::string encoded(sodium_base64_ENCODED_LEN(login.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(login.data()),
                      login.size(), sodium_base64_VARIANT_ORIGINAL);
    // The length counts the terminating zero.
    encoded.pop_back();
    return "Basic " + encoded;
}

std::string GatewayEndpoint::toString() const {
    return "GatewayEndpoint(" + host_ + ":" + std::to_string(port_) + ", <redacted>)";
}

class LocalProxy::Impl final {
public:
    Impl(asio::io_context& io, RejectedCallback onRejected, std::chrono::milliseconds headTimeout,
         HostLookup::Resolve resolve, RelayPath relay)
        : state(io, std::move(onRejected), headTimeout, std::move(resolve), relay) {}

    // One connection each time the listener turns readable: a second
    // accept would mostly find the queue empty, and the wait, armed again,
    // fires at once for any connection still queued.
    void accept() {
        acceptor->async_wait(tcp::acceptor::wait_read, [this, loop = std::weak_ptr<int>(loop_)](asio::error_code ec) {
            if (loop.expired()) {
                return;
            }
            if (!ec) {
                if (auto socket = detail::acceptNonBlocking(*acceptor, local.protocol(), ec)) {
                    onAccepted(std::move(*socket));
                }
            }
            // Listener errors are ignored; the next connection may do better.
            // Out of descriptors or memory, accepting again at once would
            // fail at once, on a full core: wait a little first.
            if (outOfResources(ec)) {
                acceptLater();
                return;
            }
            accept();
        });
    }

    static bool outOfResources(const asio::error_code& ec) {
        return ec == asio::error::no_descriptors || ec == std::errc::too_many_files_open_in_system ||
               ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
    }

    void acceptLater() {
        retry.expires_after(acceptBackOff);
        retry.async_wait([this, loop = std::weak_ptr<int>(loop_)](const asio::error_code&) {
            if (loop.expired()) {
                return;
            }
            accept();
        });
    }

    void onAccepted(tcp::socket socket) {
        asio::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto tunnel = std::allocate_shared<detail::Tunnel>(detail::TunnelAllocator<detail::Tunnel>(state.tunnelMemory),
                                                           state, std::move(socket));
        state.all.emplace(tunnel.get(), tunnel);
        tunnel->client().begin();
        asio::co_spawn(state.io, tunnel->handle(), [tunnel](const std::exception_ptr& error) {
            if (error) {
                tunnel->destroy();
            }
        });
    }

    void destroyAll(bool gatewayOnly) {
        std::vector<std::shared_ptr<detail::Tunnel>> doomed;
        for (const auto& [raw, tunnel] : state.all) {
            if (!gatewayOnly || state.gateway.contains(raw)) {
                doomed.push_back(tunnel);
            }
        }
        for (const auto& tunnel : doomed) {
            tunnel->destroy();
        }
    }

    // Starts a new accept loop; handlers of an earlier one, which a stop
    // and start may leave queued beside a new acceptor, find their loop
    // gone, and so do all of them once the proxy is gone.
    void newLoop() { loop_ = std::make_shared<int>(0); }
    void endLoop() { loop_.reset(); }

    detail::ProxyState state;
    const tcp::endpoint local{asio::ip::address_v4::loopback(), 0};
    std::optional<tcp::acceptor> acceptor;
    asio::steady_timer retry{state.io};
    int port = 0;

private:
    std::shared_ptr<int> loop_;
};

LocalProxy::LocalProxy(asio::io_context& io, RejectedCallback onRejected, std::chrono::milliseconds headTimeout,
                       HostLookup::Resolve resolve, RelayPath relay)
    : impl_(std::make_unique<Impl>(io, std::move(onRejected), headTimeout, std::move(resolve), relay)) {}

LocalProxy::~LocalProxy() {
    stop();
}

int LocalProxy::start() {
    if (impl_->acceptor) {
        return impl_->port;
    }
    tcp::acceptor acceptor(impl_->state.io);
    const tcp::endpoint& local = impl_->local;
    acceptor.open(local.protocol());
    acceptor.bind(local);
    acceptor.listen(asio::socket_base::max_listen_connections);
    // A connection reset while it waited leaves the queue empty: accepting
    // must then find nothing rather than block the loop.
    acceptor.non_blocking(true);
    impl_->port = acceptor.local_endpoint().port();
    impl_->acceptor.emplace(std::move(acceptor));
    impl_->newLoop();
    impl_->accept();
    return impl_->port;
}

void LocalProxy::setEndpoint(std::optional<GatewayEndpoint> endpoint) {
    impl_->state.endpoint = std::move(endpoint);
    impl_->state.gatewayAddresses.reset();
    dropGatewayConnections();
}

void LocalProxy::dropGatewayConnections() {
    impl_->destroyAll(true);
}

void LocalProxy::stop() {
    impl_->state.endpoint.reset();
    impl_->state.gatewayAddresses.reset();
    if (impl_->acceptor) {
        asio::error_code ignored;
        impl_->acceptor->close(ignored);
        impl_->acceptor.reset();
        impl_->endLoop();
    }
    impl_->destroyAll(false);
}

bool LocalProxy::listening() const {
    return impl_->acceptor.has_value();
}

const std::optional<GatewayEndpoint>& LocalProxy::endpoint() const {
    return impl_->state.endpoint;
}

std::size_t LocalProxy::tunnelCount() const {
    return impl_->state.all.size();
}

std::size_t LocalProxy::gatewayTunnelCount() const {
    return impl_->state.gateway.size();
}

std::size_t LocalProxy::bufferedBytes() const {
    std::size_t total = 0;
    for (const auto& [raw, tunnel] : impl_->state.all) {
        total += tunnel->bufferedBytes();
    }
    return total;
}

} // namespace korvane
