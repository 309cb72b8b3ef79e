#include "app/proxy/local_proxy.h"

#include "app/proxy/bypass.h"
#include "app/proxy/local_proxy_heads.h"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace korvane {

using asio::ip::tcp;

namespace {

constexpr std::size_t maxHeadBytes = 65'536;
// How long accepting pauses when the process is out of descriptors.
constexpr std::chrono::milliseconds acceptBackOff{50};
constexpr std::size_t readChunk = 65'536;
// Reads per readable event before other connections get their turn.
constexpr int readsPerTurn = 16;
constexpr std::string_view established = "HTTP/1.1 200 Connection Established\r\n\r\n";

// One read buffer serves every connection of the thread: a read is relayed
// at once and only the part the target cannot take right away is copied.
char* scratch() {
    thread_local std::unique_ptr<char[]> buffer(new char[readChunk]);
    return buffer.get();
}

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16U) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8U) | static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(n >> 18U) & 63U];
        out += alphabet[(n >> 12U) & 63U];
        out += alphabet[(n >> 6U) & 63U];
        out += alphabet[n & 63U];
    }
    if (i + 1 == bytes.size()) {
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16U;
        out += alphabet[(n >> 18U) & 63U];
        out += alphabet[(n >> 12U) & 63U];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned n =
            (static_cast<unsigned char>(bytes[i]) << 16U) | (static_cast<unsigned char>(bytes[i + 1]) << 8U);
        out += alphabet[(n >> 18U) & 63U];
        out += alphabet[(n >> 12U) & 63U];
        out += alphabet[(n >> 6U) & 63U];
        out += '=';
    }
    return out;
}

struct HeadResult {
    std::string head;
    std::string rest;
};

class Tunnel;

// One socket side of a tunnel. While its head is read it buffers what it
// receives; once piped it relays straight to its target, and stops reading
// while the target still has bytes queued.
class Peer final {
public:
    Peer(Tunnel& tunnel, tcp::socket socket) : socket_(std::move(socket)), tunnel_(tunnel) {}

    tcp::socket& socket() { return socket_; }
    [[nodiscard]] bool destroyed() const { return destroyed_; }
    [[nodiscard]] std::size_t bufferedBytes() const { return readBuffer_.size() + queuedBytes_; }

    // Turns reading on; called once the socket is connected.
    void begin();
    asio::awaitable<std::optional<HeadResult>> readHead(std::chrono::milliseconds timeout);
    void pipeTo(Peer& target);
    void write(std::string_view bytes, Peer* feeder = nullptr);
    void closeWhenSent();
    void shutdownWhenSent();
    [[nodiscard]] bool finished() const { return inputEnded_ && target_ && target_->writeQueue_.empty(); }
    void destroy();

private:
    void resumeReading();
    void stopReading() { reading_ = false; }
    void scheduleRead();
    void armRead();
    void queueRead(bool whenReadable);
    void onReadable();
    std::optional<std::size_t> readSome();
    void readIntoBuffer();
    void relay();
    void onReadClosed();
    void armWrite();
    void drain();
    void onQueueEmpty();
    void fireHeadWaiter() {
        if (headWaiter_)
            headWaiter_->cancel();
    }

    tcp::socket socket_;
    Tunnel& tunnel_;
    std::string readBuffer_;
    std::optional<asio::steady_timer> headWaiter_;
    Peer* target_ = nullptr;
    Peer* pausedFeeder_ = nullptr;
    std::deque<std::string> writeQueue_;
    std::size_t writeOffset_ = 0;
    std::size_t queuedBytes_ = 0;
    bool reading_ = false;
    bool readArmed_ = false;
    bool writeArmed_ = false;
    bool inputEnded_ = false;
    bool closeWhenSent_ = false;
    bool shutdownWhenSent_ = false;
    bool shutDown_ = false;
    bool destroyed_ = false;
};

struct ProxyState;

// One accepted client connection and, once chosen, its upstream.
class Tunnel final : public std::enable_shared_from_this<Tunnel> {
public:
    Tunnel(ProxyState& proxy, tcp::socket socket, std::chrono::milliseconds headTimeout)
        : proxy_(&proxy), headTimeout_(headTimeout), client_(*this, std::move(socket)) {}

    asio::awaitable<void> handle();
    void destroy();
    void checkFinished() {
        if (!destroyed_ && client_.finished() && (!upstream_ || upstream_->finished()))
            destroy();
    }
    [[nodiscard]] bool destroyed() const { return destroyed_; }
    [[nodiscard]] std::size_t bufferedBytes() const {
        return client_.bufferedBytes() + (upstream_ ? upstream_->bufferedBytes() : 0);
    }
    Peer& client() { return client_; }

private:
    asio::awaitable<std::pair<asio::error_code, HostLookup::Addresses>> lookUp(const std::string& host, int port);
    // The gateway's addresses are kept for the next gateway tunnels.
    asio::awaitable<Peer*> connect(const std::string& host, int port, bool gateway = false);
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
    Peer client_;
    std::optional<Peer> upstream_;
    std::optional<std::uint64_t> lookup_;
    bool destroyed_ = false;
};

// What the tunnels share with the proxy; they reach it only while alive.
struct ProxyState {
    ProxyState(asio::io_context& context, LocalProxy::RejectedCallback rejected, std::chrono::milliseconds timeout,
               HostLookup::Resolve resolve)
        : io(context), onRejected(std::move(rejected)), headTimeout(timeout), lookup(context, std::move(resolve)) {}

    asio::io_context& io;
    LocalProxy::RejectedCallback onRejected;
    std::chrono::milliseconds headTimeout;
    HostLookup lookup;
    std::optional<GatewayEndpoint> endpoint;
    // The endpoint's gateway, once looked up.
    std::optional<HostLookup::Addresses> gatewayAddresses;
    std::unordered_map<Tunnel*, std::shared_ptr<Tunnel>> all;
    std::unordered_set<Tunnel*> gateway;

    void forget(Tunnel* tunnel) {
        gateway.erase(tunnel);
        all.erase(tunnel);
    }
};

void Peer::begin() {
    reading_ = true;
    scheduleRead();
}

void Peer::scheduleRead() {
    // A paused peer may have data waiting that raised no new readiness
    // event, so resuming tries a read first.
    queueRead(false);
}

void Peer::armRead() {
    queueRead(true);
}

// At most one read is queued at a time; it runs on the next turn of the
// loop, or once the socket turns readable when `whenReadable`.
void Peer::queueRead(bool whenReadable) {
    if (readArmed_ || destroyed_)
        return;
    readArmed_ = true;
    auto ready = [self = tunnel_.shared_from_this(), this] {
        readArmed_ = false;
        if (!destroyed_ && reading_)
            onReadable();
    };
    if (whenReadable)
        socket_.async_wait(tcp::socket::wait_read, [ready = std::move(ready)](const asio::error_code&) { ready(); });
    else
        asio::post(socket_.get_executor(), std::move(ready));
}

void Peer::resumeReading() {
    if (destroyed_ || reading_)
        return;
    reading_ = true;
    scheduleRead();
}

void Peer::onReadable() {
    if (target_)
        relay();
    else
        readIntoBuffer();
}

// One read into scratch(): the byte count, or nothing once the socket has
// no more for now (reading is re-armed), has ended or has failed.
std::optional<std::size_t> Peer::readSome() {
    asio::error_code ec;
    const std::size_t n = socket_.read_some(asio::buffer(scratch(), readChunk), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        armRead();
        return std::nullopt;
    }
    if (ec == asio::error::eof) {
        onReadClosed();
        return std::nullopt;
    }
    if (ec) {
        tunnel_.destroy();
        return std::nullopt;
    }
    return n;
}

void Peer::readIntoBuffer() {
    for (;;) {
        const std::optional<std::size_t> n = readSome();
        if (!n)
            return;
        readBuffer_.append(scratch(), *n);
        fireHeadWaiter();
        if (readBuffer_.size() > maxHeadBytes) {
            stopReading();
            return;
        }
    }
}

void Peer::relay() {
    for (int turn = 0; turn < readsPerTurn; ++turn) {
        if (destroyed_ || !reading_)
            return;
        if (!target_->writeQueue_.empty()) {
            target_->pausedFeeder_ = this;
            stopReading();
            return;
        }
        const std::optional<std::size_t> n = readSome();
        if (!n)
            return;
        target_->write(std::string_view(scratch(), *n), this);
    }
    scheduleRead();
}

void Peer::onReadClosed() {
    inputEnded_ = true;
    stopReading();
    fireHeadWaiter();
    if (target_)
        target_->shutdownWhenSent();
    tunnel_.checkFinished();
}

asio::awaitable<std::optional<HeadResult>> Peer::readHead(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!headWaiter_)
        headWaiter_.emplace(socket_.get_executor());
    std::size_t searchFrom = 0;
    for (;;) {
        const auto at = readBuffer_.find("\r\n\r\n", searchFrom);
        if (at != std::string::npos) {
            HeadResult result{readBuffer_.substr(0, at), readBuffer_.substr(at + 4)};
            readBuffer_.clear();
            co_return result;
        }
        searchFrom = readBuffer_.size() < 3 ? 0 : readBuffer_.size() - 3;
        if (inputEnded_ || destroyed_ || readBuffer_.size() > maxHeadBytes ||
            std::chrono::steady_clock::now() >= deadline)
            co_return std::nullopt;
        headWaiter_->expires_at(deadline);
        asio::error_code ec;
        co_await headWaiter_->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

void Peer::pipeTo(Peer& target) {
    target_ = &target;
    if (!readBuffer_.empty()) {
        std::string buffered;
        buffered.swap(readBuffer_);
        target.write(buffered, this);
    }
    if (inputEnded_) {
        target.shutdownWhenSent();
        // The other direction may have ended already too.
        tunnel_.checkFinished();
        return;
    }
    if (!target.writeQueue_.empty()) {
        target.pausedFeeder_ = this;
        stopReading();
    } else {
        resumeReading();
        // Reading may already be on from the head phase.
        scheduleRead();
    }
}

void Peer::write(std::string_view bytes, Peer* feeder) {
    if (destroyed_ || bytes.empty())
        return;
    if (writeQueue_.empty()) {
        asio::error_code ec;
        const std::size_t n = socket_.write_some(asio::buffer(bytes.data(), bytes.size()), ec);
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
            tunnel_.destroy();
            return;
        }
        bytes.remove_prefix(n);
        if (bytes.empty()) {
            onQueueEmpty();
            return;
        }
    }
    writeQueue_.emplace_back(bytes);
    queuedBytes_ += bytes.size();
    armWrite();
    if (feeder) {
        pausedFeeder_ = feeder;
        feeder->stopReading();
    }
}

void Peer::armWrite() {
    if (writeArmed_ || destroyed_)
        return;
    writeArmed_ = true;
    socket_.async_wait(tcp::socket::wait_write, [self = tunnel_.shared_from_this(), this](const asio::error_code& ec) {
        writeArmed_ = false;
        if (destroyed_)
            return;
        if (ec) {
            tunnel_.destroy();
            return;
        }
        drain();
    });
}

void Peer::drain() {
    if (destroyed_)
        return;
    while (!writeQueue_.empty()) {
        const std::string& front = writeQueue_.front();
        asio::error_code ec;
        const std::size_t n =
            socket_.write_some(asio::buffer(front.data() + writeOffset_, front.size() - writeOffset_), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            armWrite();
            return;
        }
        if (ec) {
            tunnel_.destroy();
            return;
        }
        writeOffset_ += n;
        queuedBytes_ -= n;
        if (writeOffset_ < front.size()) {
            armWrite();
            return;
        }
        writeQueue_.pop_front();
        writeOffset_ = 0;
    }
    onQueueEmpty();
}

void Peer::onQueueEmpty() {
    if (Peer* feeder = std::exchange(pausedFeeder_, nullptr); feeder && !feeder->destroyed_)
        feeder->resumeReading();
    if (closeWhenSent_) {
        tunnel_.destroy();
    } else if (shutdownWhenSent_) {
        if (!shutDown_) {
            shutDown_ = true;
            asio::error_code ignored;
            socket_.shutdown(tcp::socket::shutdown_send, ignored);
        }
        tunnel_.checkFinished();
    }
}

void Peer::closeWhenSent() {
    closeWhenSent_ = true;
    if (writeQueue_.empty())
        tunnel_.destroy();
}

void Peer::shutdownWhenSent() {
    shutdownWhenSent_ = true;
    if (writeQueue_.empty() && !shutDown_ && !destroyed_) {
        shutDown_ = true;
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
    }
}

void Peer::destroy() {
    if (destroyed_)
        return;
    destroyed_ = true;
    writeQueue_.clear();
    queuedBytes_ = 0;
    readBuffer_.clear();
    readBuffer_.shrink_to_fit();
    fireHeadWaiter();
    asio::error_code ignored;
    socket_.close(ignored);
}

void Tunnel::destroy() {
    if (destroyed_)
        return;
    destroyed_ = true;
    const auto keepAlive = shared_from_this();
    if (lookup_ && proxy_)
        proxy_->lookup.cancel(*std::exchange(lookup_, std::nullopt));
    client_.destroy();
    if (upstream_)
        upstream_->destroy();
    if (ProxyState* proxy = std::exchange(proxy_, nullptr))
        proxy->forget(this);
}

void Tunnel::reportRejected() {
    // A copy: the callback may stop or even delete the proxy.
    const auto callback = proxy_->onRejected;
    if (callback)
        callback();
}

void Tunnel::markGateway() {
    if (proxy_)
        proxy_->gateway.insert(this);
}

// The gateway's side of the tunnel, or nullptr once the tunnel is gone or the
// client has been told the gateway is unreachable.
asio::awaitable<Peer*> Tunnel::connectGateway(const GatewayEndpoint& endpoint) {
    markGateway();
    Peer* gateway = co_await connect(endpoint.host(), endpoint.port(), true);
    if (destroyed_)
        co_return nullptr;
    if (!gateway)
        reply(502, "Korvane gateway unreachable");
    co_return gateway;
}

// The gateway's answer head, or nothing once the tunnel is gone or the
// client has been answered for a closed connection or a rejected login.
asio::awaitable<std::optional<HeadResult>> Tunnel::readGatewayAnswer(Peer& gateway) {
    auto answer = co_await gateway.readHead(headTimeout_);
    if (destroyed_)
        co_return std::nullopt;
    if (!answer) {
        reply(502, "Korvane gateway closed the connection");
        co_return std::nullopt;
    }
    if (detail::answerStatus(answer->head) == 407) {
        reportRejected();
        if (!destroyed_)
            reply(502, "Korvane rejected the proxy login");
        co_return std::nullopt;
    }
    co_return answer;
}

asio::awaitable<std::pair<asio::error_code, HostLookup::Addresses>> Tunnel::lookUp(const std::string& host, int port) {
    asio::steady_timer waiter(co_await asio::this_coro::executor, std::chrono::steady_clock::time_point::max());
    std::optional<std::pair<asio::error_code, HostLookup::Addresses>> outcome;
    // Done runs before this frame can go: destroy() cancels the lookup.
    lookup_ = proxy_->lookup.start(host, port, [&outcome, &waiter](asio::error_code ec, HostLookup::Addresses found) {
        outcome.emplace(ec, std::move(found));
        waiter.cancel();
    });
    while (!outcome) {
        asio::error_code ignored;
        co_await waiter.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    lookup_.reset();
    co_return std::move(*outcome);
}

asio::awaitable<Peer*> Tunnel::connect(const std::string& host, int port, bool gateway) {
    auto executor = co_await asio::this_coro::executor;
    upstream_.emplace(*this, tcp::socket(executor));
    asio::error_code ec;
    HostLookup::Addresses addresses;
    const bool cached = gateway && proxy_->gatewayAddresses;
    if (const auto address = asio::ip::make_address(host, ec); !ec) {
        addresses.emplace_back(address, static_cast<unsigned short>(port));
    } else if (cached) {
        ec.clear();
        addresses = *proxy_->gatewayAddresses;
    } else {
        std::tie(ec, addresses) = co_await lookUp(host, port);
        // Kept while the endpoint stays: a new one ends this tunnel first.
        if (!ec && gateway && !destroyed_)
            proxy_->gatewayAddresses = addresses;
    }
    if (!ec && !destroyed_)
        co_await asio::async_connect(upstream_->socket(), addresses, asio::redirect_error(asio::use_awaitable, ec));
    if (destroyed_ || ec) {
        if (!destroyed_) {
            upstream_.reset();
            // The gateway may have moved: look it up again next time.
            if (gateway)
                proxy_->gatewayAddresses.reset();
        }
        co_return nullptr;
    }
    asio::error_code ignored;
    upstream_->socket().set_option(tcp::no_delay(true), ignored);
    upstream_->socket().non_blocking(true, ignored);
    upstream_->begin();
    co_return &*upstream_;
}

void Tunnel::join(std::string_view bytes) {
    upstream_->write(bytes);
    client_.pipeTo(*upstream_);
    upstream_->pipeTo(client_);
}

void Tunnel::reply(int status, std::string_view text) {
    const std::string body = std::string(text) + "\n";
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + std::string(text) +
                         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body;
    client_.write(answer);
    if (upstream_)
        upstream_->destroy();
    client_.closeWhenSent();
}

asio::awaitable<void> Tunnel::handle() {
    const auto self = shared_from_this();
    const auto head = co_await client_.readHead(headTimeout_);
    if (!head || destroyed_) {
        destroy();
        co_return;
    }

    const detail::RequestHead request = detail::splitRequestHead(head->head);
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

    std::string method = parts[0];
    std::transform(method.begin(), method.end(), method.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (method == "CONNECT")
        co_await handleConnect(parts[1], endpoint, head->rest);
    else
        co_await handleRequest(parts[0], parts[1], parts[2], headers, endpoint, head->rest);
}

asio::awaitable<void> Tunnel::handleConnect(const std::string& target, const std::optional<GatewayEndpoint>& endpoint,
                                            const std::string& rest) {
    const auto hostPort = detail::splitHostPort(target);
    if (!hostPort) {
        reply(400, "Bad Request");
        co_return;
    }
    if (!endpoint || isBypassed(hostPort->host, endpoint->bypassList())) {
        Peer* upstream = co_await connect(hostPort->host, hostPort->port);
        if (destroyed_)
            co_return;
        if (!upstream) {
            reply(502, "Bad Gateway");
            co_return;
        }
        client_.write(established);
        join(rest);
        co_return;
    }

    Peer* gateway = co_await connectGateway(*endpoint);
    if (!gateway)
        co_return;
    gateway->write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nProxy-Authorization: " +
                   endpoint->authorization() + "\r\nProxy-Connection: Keep-Alive\r\n\r\n");
    const auto answer = co_await readGatewayAnswer(*gateway);
    if (!answer)
        co_return;
    if (detail::answerStatus(answer->head) == 200) {
        client_.write(established);
        client_.write(answer->rest);
        join(rest);
        co_return;
    }
    client_.write(detail::stripHopHeaders(answer->head) + "\r\nConnection: close\r\n\r\n");
    client_.write(answer->rest);
    client_.closeWhenSent();
}

asio::awaitable<void> Tunnel::handleRequest(const std::string& method, const std::string& target,
                                            const std::string& version, const std::vector<std::string_view>& headers,
                                            const std::optional<GatewayEndpoint>& endpoint, const std::string& rest) {
    const auto uri = detail::parseAbsoluteUri(target);
    if (!uri) {
        reply(400, "Bad Request");
        co_return;
    }
    std::string forwarded;
    for (const std::string_view line : headers) {
        if (!detail::isHopHeader(line)) {
            forwarded += line;
            forwarded += "\r\n";
        }
    }

    if (endpoint && !isBypassed(uri->host, endpoint->bypassList())) {
        Peer* gateway = co_await connectGateway(*endpoint);
        if (!gateway)
            co_return;
        gateway->write(method + " " + target + " " + version + "\r\n" + forwarded +
                       "Proxy-Authorization: " + endpoint->authorization() + "\r\nConnection: close\r\n\r\n");
        gateway->write(rest);
        client_.pipeTo(*gateway);
        const auto answer = co_await readGatewayAnswer(*gateway);
        if (!answer)
            co_return;
        client_.write(answer->head + "\r\n\r\n");
        client_.write(answer->rest);
        gateway->pipeTo(client_);
        co_return;
    }

    const int defaultPort = uri->scheme == "http" ? 80 : uri->scheme == "https" ? 443 : -1;
    const int port = uri->port && *uri->port != defaultPort ? *uri->port : 80;
    Peer* upstream = co_await connect(uri->host, port);
    if (destroyed_)
        co_return;
    if (!upstream) {
        reply(502, "Bad Gateway");
        co_return;
    }
    join(method + " " + (uri->path.empty() ? std::string("/") : uri->path) + (uri->query ? "?" + *uri->query : "") +
         " " + version + "\r\n" + forwarded + "Connection: close\r\n\r\n" + rest);
}

} // namespace

GatewayEndpoint::GatewayEndpoint(std::string host, int port, std::string username, std::string password,
                                 std::vector<std::string> bypassList, std::optional<std::string> sessionId)
    : host_(std::move(host)),
      port_(port),
      username_(std::move(username)),
      password_(std::move(password)),
      bypassList_(std::move(bypassList)),
      sessionId_(std::move(sessionId)) {}

std::string GatewayEndpoint::authorization() const {
    return "Basic " + base64(username_ + ":" + password_);
}

std::string GatewayEndpoint::toString() const {
    return "GatewayEndpoint(" + host_ + ":" + std::to_string(port_) + ", <redacted>)";
}

class LocalProxy::Impl final {
public:
    Impl(asio::io_context& io, RejectedCallback onRejected, std::chrono::milliseconds headTimeout,
         HostLookup::Resolve resolve)
        : state(io, std::move(onRejected), headTimeout, std::move(resolve)) {}

    void accept() {
        acceptor->async_accept([this, alive = std::weak_ptr<int>(alive_),
                                generation = generation_](const asio::error_code& ec, tcp::socket socket) {
            if (alive.expired() || generation != generation_ || !acceptor)
                return;
            // Listener errors are ignored; the next connection may do better.
            // Out of descriptors or memory, accepting again at once would
            // fail at once, on a full core: wait a little first.
            if (!ec) {
                onAccepted(std::move(socket));
            } else if (outOfResources(ec)) {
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
        retry.async_wait([this, alive = std::weak_ptr<int>(alive_), generation = generation_](const asio::error_code&) {
            if (alive.expired() || generation != generation_ || !acceptor)
                return;
            accept();
        });
    }

    void onAccepted(tcp::socket socket) {
        asio::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        socket.non_blocking(true, ignored);
        auto tunnel = std::make_shared<Tunnel>(state, std::move(socket), state.headTimeout);
        state.all.emplace(tunnel.get(), tunnel);
        tunnel->client().begin();
        asio::co_spawn(state.io, tunnel->handle(), [tunnel](const std::exception_ptr& error) {
            if (error)
                tunnel->destroy();
        });
    }

    void destroyAll(bool gatewayOnly) {
        std::vector<std::shared_ptr<Tunnel>> doomed;
        for (const auto& [raw, tunnel] : state.all)
            if (!gatewayOnly || state.gateway.contains(raw))
                doomed.push_back(tunnel);
        for (const auto& tunnel : doomed)
            tunnel->destroy();
    }

    ProxyState state;
    std::optional<tcp::acceptor> acceptor;
    asio::steady_timer retry{state.io};
    int port = 0;
    std::uint64_t generation_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

LocalProxy::LocalProxy(asio::io_context& io, RejectedCallback onRejected, std::chrono::milliseconds headTimeout,
                       HostLookup::Resolve resolve)
    : impl_(std::make_unique<Impl>(io, std::move(onRejected), headTimeout, std::move(resolve))) {}

LocalProxy::~LocalProxy() {
    stop();
}

int LocalProxy::start() {
    if (impl_->acceptor)
        return impl_->port;
    tcp::acceptor acceptor(impl_->state.io);
    const tcp::endpoint local(asio::ip::address_v4::loopback(), 0);
    acceptor.open(local.protocol());
    acceptor.bind(local);
    acceptor.listen(asio::socket_base::max_listen_connections);
    impl_->port = acceptor.local_endpoint().port();
    impl_->acceptor.emplace(std::move(acceptor));
    ++impl_->generation_;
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
        ++impl_->generation_;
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
    for (const auto& [raw, tunnel] : impl_->state.all)
        total += tunnel->bufferedBytes();
    return total;
}

} // namespace korvane
