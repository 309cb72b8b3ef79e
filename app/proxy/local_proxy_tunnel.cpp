/*
 * Carries one client connection from its request head to a two-way relay. handle() reads the head
 * and picks the CONNECT or the plain request path. Both connect to the target directly, or to the
 * gateway when an endpoint is set and the host is not bypassed. The steps are coroutines, and
 * end() can run while one is suspended. It sets destroyed_ and clears proxy_, so code resuming
 * from a wait must check destroyed_ before it uses proxy_ or goes on.
 */
#include "app/proxy/local_proxy_tunnel.h"

#include "app/proxy/bypass.h"
#include "app/proxy/local_proxy_heads.h"
#include "app/proxy/socket_setup.h"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cctype>
#include <tuple>

namespace korvane::detail {

using asio::ip::tcp;

namespace {

constexpr std::string_view established = "HTTP/1.1 200 Connection Established\r\n\r\n";

} // namespace

void Tunnel::end(bool reset) {
    if (destroyed_) {
        return;
    }
    // The flag goes up first, so a call that comes back here while the peers are being ended
    // returns at once.
    destroyed_ = true;
    // forget() drops the proxy's shared_ptr to this tunnel, which may be the last one; this copy
    // keeps the members valid until the function returns.
    const auto keepAlive = shared_from_this();
    if (lookup_ && proxy_) {
        proxy_->lookup.cancel(*std::exchange(lookup_, std::nullopt));
    }
    client_.destroy(reset);
    if (upstream_) {
        upstream_->destroy(reset);
    }
    if (ProxyState* proxy = std::exchange(proxy_, nullptr)) {
        proxy->forget(this);
    }
}

void Tunnel::reportRejected() {
    // A copy: the callback may stop or even delete the proxy.
    const auto callback = proxy_->onRejected;
    if (callback) {
        callback();
    }
}

void Tunnel::markGateway() {
    if (proxy_) {
        proxy_->gateway.insert(this);
    }
}

// The gateway's side of the tunnel, or nullptr once the tunnel is gone or the
// client has been told the gateway is unreachable.
asio::awaitable<Peer*> Tunnel::connectGateway(const GatewayEndpoint& endpoint) {
    markGateway();
    Peer* gateway = co_await connect(endpoint.host(), endpoint.port(), true);
    if (destroyed_) {
        co_return nullptr;
    }
    if (!gateway) {
        reply(502, "Korvane gateway unreachable");
    }
    co_return gateway;
}

// The gateway's answer head, or nothing once the tunnel is gone or the
// client has been answered for a closed connection or a rejected login.
asio::awaitable<std::optional<HeadResult>> Tunnel::readGatewayAnswer(Peer& gateway) {
    auto answer = co_await gateway.readHead(headTimeout_);
    if (destroyed_) {
        co_return std::nullopt;
    }
    if (!answer) {
        reply(502, "Korvane gateway closed the connection");
        co_return std::nullopt;
    }
    // A 407 concerns the proxy's own login, not one of the client's, so it is reported and
    // answered with a 502 while the gateway's head is withheld.
    if (answerStatus(answer->head) == 407) {
        reportRejected();
        if (!destroyed_) {
            reply(502, "Korvane rejected the proxy login");
        }
        co_return std::nullopt;
    }
    co_return answer;
}

asio::awaitable<std::pair<asio::error_code, HostLookup::Addresses>> Tunnel::lookUp(const std::string& host, int port) {
    // A timer set to the end of time serves as an event: the callback stores the outcome and
    // cancels the timer, which resumes the wait below.
    asio::steady_timer waiter(co_await asio::this_coro::executor, std::chrono::steady_clock::time_point::max());
    std::optional<std::pair<asio::error_code, HostLookup::Addresses>> outcome;
    // Done runs before this frame can go: destroy() cancels the lookup.
    lookup_ = proxy_->lookup.start(host, port, [&outcome, &waiter](asio::error_code ec, HostLookup::Addresses found) {
        outcome.emplace(ec, std::move(found));
        waiter.cancel();
    });
    // The outcome is tested before waiting, as a callback that ran inside start() would have had
    // no wait to cancel.
    while (!outcome) {
        asio::error_code ignored;
        co_await waiter.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    lookup_.reset();
    co_return std::move(*outcome);
}

asio::awaitable<Peer*> Tunnel::connect(const std::string& host, int port, bool gateway) {
    auto executor = co_await asio::this_coro::executor;
    // Created before any wait, so that end() can close the upstream during the lookup or the
    // connect.
    upstream_.emplace(*this, tcp::socket(executor), relay_);
    asio::error_code ec;
    HostLookup::Addresses addresses;
    const bool cached = gateway && proxy_->gatewayAddresses;
    if (const auto address = asio::ip::make_address(host, ec); !ec) {
        addresses.emplace_back(address, static_cast<unsigned short>(port));
    } else if (cached) {
        // Parsing the name as an address left an error in ec, which would skip the connect below.
        ec.clear();
        addresses = *proxy_->gatewayAddresses;
    } else {
        std::tie(ec, addresses) = co_await lookUp(host, port);
        // Kept while the endpoint stays: a new one ends this tunnel first.
        if (!ec && gateway && !destroyed_) {
            proxy_->gatewayAddresses = addresses;
        }
    }
    if (!ec && !destroyed_) {
        auto connecting = connectAny(upstream_->socket(), addresses);
        ec = co_await std::move(connecting);
    }
    // After end() proxy_ is null and must not be touched. A mere failure removes the peer, so
    // reply() finds only the client to deal with.
    if (destroyed_ || ec) {
        if (!destroyed_) {
            upstream_.reset();
            // The gateway may have moved: look it up again next time.
            if (gateway) {
                proxy_->gatewayAddresses.reset();
            }
        }
        co_return nullptr;
    }
    upstream_->begin();
    co_return &*upstream_;
}

// Tries the addresses in turn until one connects or the tunnel is gone.
asio::awaitable<asio::error_code> Tunnel::connectAny(tcp::socket& socket, const HostLookup::Addresses& addresses) {
    // Stays the result when the list is empty.
    asio::error_code ec = asio::error::host_not_found;
    for (const tcp::endpoint& address : addresses) {
        // Each attempt needs a fresh socket of the right family: when an IPv6 address refuses and
        // the IPv4 one after it accepts, the second pass reopens the socket and returns no error.
        socket.close(ec);
        openNonBlocking(socket, address.protocol(), ec);
        if (!ec) {
            asio::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            ec = co_await connectNonBlocking(socket, address);
        }
        // Without the destroyed_ check the next pass would reopen a socket whose tunnel has ended.
        if (!ec || destroyed_) {
            break;
        }
    }
    co_return ec;
}

void Tunnel::join(std::string_view bytes) {
    // What was read past the client's head goes first, or later client bytes would overtake it.
    // upstream_ must be connected by now.
    upstream_->write(bytes);
    client_.pipeTo(*upstream_);
    upstream_->pipeTo(client_);
}

void Tunnel::reply(int status, std::string_view text) {
    // The length sent counts the added newline: "Bad Request" gives a 12-byte body.
    const std::string body = std::string(text) + "\n";
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + std::string(text) +
                         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body;
    client_.write(answer);
    if (upstream_) {
        upstream_->destroy(false);
    }
    client_.closeWhenSent();
}

asio::awaitable<void> Tunnel::handle() {
    // Keeps the tunnel alive while this coroutine and those it awaits are running, even after the
    // proxy has forgotten it.
    const auto self = shared_from_this();
    const auto head = co_await client_.readHead(headTimeout_);
    if (!head || destroyed_) {
        destroy();
        co_return;
    }

    const RequestHead request = splitRequestHead(head->head);
    const std::vector<std::string>& parts = request.parts;
    if (parts.size() < 3) {
        reply(400, "Bad Request");
        co_return;
    }
    if (parts.size() > 3) {
        destroy();
        co_return;
    }
    const std::vector<std::string_view>& headers = request.headers;

    // One endpoint for the whole connection; a later change ends it instead.
    const std::optional<GatewayEndpoint> endpoint = proxy_->endpoint;

    // Upper case serves the comparison alone: "connect" is taken as CONNECT, while "get" is passed
    // on as the client wrote it.
    std::string method = parts[0];
    std::transform(method.begin(), method.end(), method.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (method == "CONNECT") {
        co_await handleConnect(parts[1], endpoint, head->rest);
    } else {
        co_await handleRequest(parts[0], parts[1], parts[2], headers, endpoint, head->rest);
    }
}

asio::awaitable<void> Tunnel::handleConnect(const std::string& target, const std::optional<GatewayEndpoint>& endpoint,
                                            const std::string& rest) {
    const auto hostPort = splitHostPort(target);
    if (!hostPort) {
        reply(400, "Bad Request");
        co_return;
    }
    if (!endpoint || isBypassed(hostPort->host, endpoint->bypassList())) {
        Peer* upstream = co_await connect(hostPort->host, hostPort->port);
        if (destroyed_) {
            co_return;
        }
        if (!upstream) {
            reply(502, "Bad Gateway");
            co_return;
        }
        client_.write(established);
        join(rest);
        co_return;
    }

    Peer* gateway = co_await connectGateway(*endpoint);
    if (!gateway) {
        co_return;
    }
    // The gateway gets the target and the endpoint's login but none of the client's own headers;
    // rest is held back until the gateway has accepted.
    gateway->write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nProxy-Authorization: " +
                   endpoint->authorization() + "\r\nProxy-Connection: Keep-Alive\r\n\r\n");
    const auto answer = co_await readGatewayAnswer(*gateway);
    if (!answer) {
        co_return;
    }
    if (answerStatus(answer->head) == 200) {
        client_.write(established);
        // Bytes that came along with the gateway's head already belong to the tunnelled stream, so
        // they go out after the 200 and before the relay starts.
        client_.write(answer->rest);
        join(rest);
        co_return;
    }
    client_.write(stripHopHeaders(answer->head) + "\r\nConnection: close\r\n\r\n");
    client_.write(answer->rest);
    client_.closeWhenSent();
}

asio::awaitable<void> Tunnel::handleRequest(const std::string& method, const std::string& target,
                                            const std::string& version, const std::vector<std::string_view>& headers,
                                            const std::optional<GatewayEndpoint>& endpoint, const std::string& rest) {
    const auto uri = parseAbsoluteUri(target);
    if (!uri) {
        reply(400, "Bad Request");
        co_return;
    }
    std::string forwarded;
    for (const std::string_view line : headers) {
        if (!isHopHeader(line)) {
            forwarded += line;
            forwarded += "\r\n";
        }
    }

    if (endpoint && !isBypassed(uri->host, endpoint->bypassList())) {
        Peer* gateway = co_await connectGateway(*endpoint);
        if (!gateway) {
            co_return;
        }
        gateway->write(method + " " + target + " " + version + "\r\n" + forwarded +
                       "Proxy-Authorization: " + endpoint->authorization() + "\r\nConnection: close\r\n\r\n");
        // The body is sent on before the answer is awaited, since a gateway that reads the whole
        // request first would otherwise never answer.
        gateway->write(rest);
        client_.pipeTo(*gateway);
        const auto answer = co_await readGatewayAnswer(*gateway);
        if (!answer) {
            co_return;
        }
        // The head comes without its closing blank line, which is put back here before the body
        // bytes; pipeTo() starts last to keep the order.
        client_.write(answer->head + "\r\n\r\n");
        client_.write(answer->rest);
        gateway->pipeTo(client_);
        co_return;
    }

    const int defaultPort = uri->scheme == "http" ? 80 : uri->scheme == "https" ? 443 : -1;
    const int port = uri->port && *uri->port != defaultPort ? *uri->port : 80;
    Peer* upstream = co_await connect(uri->host, port);
    if (destroyed_) {
        co_return;
    }
    if (!upstream) {
        reply(502, "Bad Gateway");
        co_return;
    }
    // A server reached directly gets the path instead of the absolute URI: path /x with query y=1
    // goes out as "GET /x?y=1", and an empty path as "/".
    join(method + " " + (uri->path.empty() ? std::string("/") : uri->path) + (uri->query ? "?" + *uri->query : "") +
         " " + version + "\r\n" + forwarded + "Connection: close\r\n\r\n" + rest);
}

} // namespace korvane::detail
