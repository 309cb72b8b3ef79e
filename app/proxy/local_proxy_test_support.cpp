/*
 * Supplies the pieces for testing a LocalProxy over real loopback sockets. A test builds a
 * ProxyTest, which starts the proxy and then runs its event loop on a separate thread, and talks
 * to it through a blocking LoopbackClient that gathers incoming bytes in one growing buffer.
 * FakeNames stands in for name lookup, answering with loopback endpoints and able to hold chosen
 * names until released. Its state is shared under a mutex with the resolver it hands out, while
 * the proxy itself is reached from the test through onProxy.
 */
#include "app/proxy/local_proxy_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace korvane::testing {

LoopbackClient::LoopbackClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    // Turns off Nagle's algorithm so small writes go out at once instead of waiting for earlier
    // data to be acknowledged.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

LoopbackClient::~LoopbackClient() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void LoopbackClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // The kernel may take only part of the data, so the loop drops what was accepted and sends
        // the rest. MSG_NOSIGNAL makes a closed peer show up as an error here rather than as
        // SIGPIPE, which would end the process by default. An error ends the send silently.
        const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void LoopbackClient::shutdownSend() {
    ::shutdown(fd_, SHUT_WR);
}

void LoopbackClient::abort() {
    // Lingering with a zero timeout makes close drop unsent data and reset the connection instead
    // of ending it with a normal FIN.
    const linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd_);
    // Keeps the destructor from closing the descriptor a second time, and makes later reads return
    // false at once.
    fd_ = -1;
}

// Does at most one receive and returns true only if bytes were added. False covers both a timeout
// and the end of the stream; callers tell them apart by ended_.
bool LoopbackClient::readSome(std::chrono::steady_clock::time_point deadline) {
    if (ended_ || fd_ < 0) {
        return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is cut to whole milliseconds, so 0.6 ms left counts as expired. This also
    // keeps a negative value from poll, which would wait forever.
    if (left.count() <= 0) {
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        return false;
    }
    char buffer[65536];
    const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        reset_ = n < 0 && errno == ECONNRESET;
        ended_ = true;
        return false;
    }
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// Searches everything received so far, so a marker that came in during an earlier read matches
// immediately, as does one split across two receives.
bool LoopbackClient::readUntil(std::string_view marker, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received_.find(marker) == std::string::npos) {
        if (!readSome(deadline)) {
            return received_.find(marker) != std::string::npos;
        }
    }
    return true;
}

bool LoopbackClient::readBytes(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received_.size() < count) {
        if (!readSome(deadline)) {
            return received_.size() >= count;
        }
    }
    return true;
}

bool LoopbackClient::readToEnd(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended_) {
        // A false result with ended_ set is the success case, whether by orderly close or by
        // error; without it, time ran out.
        if (!readSome(deadline) && !ended_) {
            return false;
        }
    }
    return true;
}

struct FakeNames::State {
    std::vector<std::string> held;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> lookups;
    bool released = false;
};

FakeNames::FakeNames(std::vector<std::string> held) : state_(std::make_shared<State>()) {
    state_->held = std::move(held);
}

FakeNames::~FakeNames() {
    release();
}

HostLookup::Resolve FakeNames::resolve() const {
    // The lambda owns a share of the state, so a lookup still running stays valid after the
    // FakeNames object is gone.
    return [state = state_](const std::string& host, int port) {
        std::unique_lock lock(state->mutex);
        // Counted before any waiting, so waitForLookups can confirm that a held lookup has begun
        // while it is still blocked.
        ++state->lookups[host];
        state->changed.notify_all();
        if (std::find(state->held.begin(), state->held.end(), host) != state->held.end()) {
            // Blocks the calling thread but gives up the mutex meanwhile, so other lookups and
            // release() can proceed. Once released, held names no longer wait.
            state->changed.wait(lock, [&] { return state->released; });
        }
        return HostLookup::Result{
            {}, {asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port))}};
    };
}

void FakeNames::release() {
    const std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
}

bool FakeNames::released() const {
    const std::lock_guard lock(state_->mutex);
    return state_->released;
}

int FakeNames::lookups(const std::string& name) const {
    const std::lock_guard lock(state_->mutex);
    const auto found = state_->lookups.find(name);
    return found == state_->lookups.end() ? 0 : found->second;
}

bool FakeNames::waitForLookups(const std::string& name, int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->lookups[name] >= count; });
}

RelayPath relayUnderTest() {
    const char* chosen = std::getenv("KORVANE_PROXY_RELAY");
    // Only the exact value "copy" picks the copying relay; an unset variable or other text gives
    // zeroCopy.
    return chosen != nullptr && std::string_view(chosen) == "copy" ? RelayPath::copy : RelayPath::zeroCopy;
}

ProxyTest::ProxyTest(HostLookup::Resolve resolve, Linger::Clock::duration linger)
    : work_(asio::make_work_guard(io_)), linger_(linger) {
    proxy_ = std::make_unique<LocalProxy>(
        io_, [this] { ++rejected_; }, headTimeout, std::move(resolve), relayUnderTest());
    // The port is stored before the loop thread starts.
    port_ = proxy_->start();
    thread_ = std::thread([this] { runEventLoop(io_, linger_); });
}

ProxyTest::~ProxyTest() {
    onProxy([this] {
        proxy_->stop();
        proxy_.reset();
    });
    // The work guard keeps the loop from running out of work, so it must go before the join, and
    // only after the proxy has been stopped and destroyed.
    work_.reset();
    thread_.join();
}

bool ProxyTest::waitForTunnels(std::size_t count, std::chrono::milliseconds timeout) {
    // Waits for the number to fall to count or below, so 0 means until no tunnel is left.
    return waitForProxy([count](LocalProxy& proxy) { return proxy.tunnelCount() <= count; }, timeout);
}

bool ProxyTest::waitForProxy(const std::function<bool(LocalProxy&)>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so it gets at least one try even with a zero
    // timeout.
    while (!onProxy([&] { return condition(*proxy_); })) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string errorAnswer(int status, const std::string& text) {
    // The extra one in Content-Length covers the newline after the text: "Bad Gateway" has 11
    // characters and is announced as 12.
    return "HTTP/1.1 " + std::to_string(status) + " " + text +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size() + 1) +
           "\r\nConnection: close\r\n\r\n" + text + "\n";
}

} // namespace korvane::testing
