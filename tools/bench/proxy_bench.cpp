// proxy_bench: the local proxy side by side with a direct loopback connection
// and with squid as a plain forward proxy, in one run: bulk throughput of one
// CONNECT tunnel, small round trips, and resident memory of idle tunnels.

#include "app/proxy/local_proxy.h"
#include "tools/testsupport/test_squid.h"
#include "tools/testsupport/test_target_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvane::testing::TestSquid;
using korvane::testing::TestTargetServer;

constexpr std::size_t bulkBytes = std::size_t{2} << 30;
constexpr int roundTrips = 20'000;
constexpr std::size_t roundTripBytes = 64;
constexpr int idleTunnels = 1'000;

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const auto n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send failed");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void receiveExactly(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const auto n = ::recv(fd, data, size, 0);
        if (n <= 0)
            throw std::runtime_error("connection ended early");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// A connection to target: direct when proxyPort is 0, else a CONNECT tunnel.
int openPath(int proxyPort, int targetPort) {
    if (proxyPort == 0)
        return connectTo(targetPort);
    const int fd = connectTo(proxyPort);
    const std::string request = "CONNECT 127.0.0.1:" + std::to_string(targetPort) +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(targetPort) + "\r\n\r\n";
    sendAll(fd, request.data(), request.size());
    std::string head;
    char c = 0;
    while (!head.ends_with("\r\n\r\n")) {
        if (::recv(fd, &c, 1, 0) != 1)
            throw std::runtime_error("tunnel refused");
        head += c;
    }
    if (!head.starts_with("HTTP/1.1 200") && !head.starts_with("HTTP/1.0 200"))
        throw std::runtime_error("tunnel refused: " + head.substr(0, head.find('\r')));
    return fd;
}

// Bytes per second from the first byte sent until the sink has them all.
double throughput(int proxyPort, TestTargetServer& sink, std::size_t chunkBytes) {
    const int fd = openPath(proxyPort, sink.port());
    const std::size_t before = sink.bytesReceived();
    std::vector<char> chunk(chunkBytes, 'x');
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < bulkBytes; sent += chunk.size())
        sendAll(fd, chunk.data(), chunk.size());
    while (sink.bytesReceived() - before < bulkBytes)
        std::this_thread::sleep_for(100us);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return static_cast<double>(bulkBytes) / seconds;
}

struct Latency {
    double p50;
    double p99;
};

// Round trips of a small message through an echo server, in microseconds.
Latency roundTrip(int proxyPort, TestTargetServer& echo) {
    const int fd = openPath(proxyPort, echo.port());
    std::vector<char> message(roundTripBytes, 'r');
    std::vector<double> times;
    times.reserve(roundTrips);
    for (int i = 0; i < roundTrips + 500; ++i) {
        const auto start = Clock::now();
        sendAll(fd, message.data(), message.size());
        receiveExactly(fd, message.data(), message.size());
        if (i >= 500) // warm-up left out
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::close(fd);
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

struct IdleMemory {
    long beforeKiB;
    long afterKiB;
};

IdleMemory idleTunnelMemory(int pid, int proxyPort, int targetPort) {
    IdleMemory memory{residentKiB(pid), 0};
    std::vector<int> fds;
    fds.reserve(idleTunnels);
    for (int i = 0; i < idleTunnels; ++i)
        fds.push_back(openPath(proxyPort, targetPort));
    std::this_thread::sleep_for(500ms);
    memory.afterKiB = residentKiB(pid);
    for (const int fd : fds)
        ::close(fd);
    return memory;
}

// The proxy runs in a child process of its own so that its memory can be
// read apart from the clients and servers of this program.
struct ProxyProcess {
    int pid = -1;
    int port = 0;
};

ProxyProcess startProxyProcess() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        asio::io_context io;
        korvane::LocalProxy proxy(io, [] {});
        const int port = proxy.start();
        if (::write(pipeFds[1], &port, sizeof port) != sizeof port)
            ::_exit(1);
        ::close(pipeFds[1]);
        io.run();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    ProxyProcess process{child, 0};
    if (::read(pipeFds[0], &process.port, sizeof process.port) != sizeof process.port)
        throw std::runtime_error("the proxy process did not start");
    ::close(pipeFds[0]);
    return process;
}

} // namespace

int main() {
    // Before any thread exists: fork the proxy process.
    const ProxyProcess proxy = startProxyProcess();
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    try {
        TestSquid squid;
        TestTargetServer sink(TestTargetServer::Mode::sink);
        TestTargetServer echo(TestTargetServer::Mode::echo);

        std::printf("proxy_bench: local proxy (own process, port %d) vs direct loopback vs squid (port %d)\n\n",
                    proxy.port, squid.port());

        // The sender's write size matters as much as the path: the proxy
        // relays in reads of 64 KiB, so both sizes are shown.
        for (const std::size_t chunk : {std::size_t{64} << 10, std::size_t{256} << 10}) {
            double direct = 0;
            double local = 0;
            double viaSquid = 0;
            for (int run = 0; run < 3; ++run) {
                direct = std::max(direct, throughput(0, sink, chunk));
                local = std::max(local, throughput(proxy.port, sink, chunk));
                viaSquid = std::max(viaSquid, throughput(squid.port(), sink, chunk));
            }
            const double gib = 1024.0 * 1024 * 1024;
            std::printf("Bulk throughput, one tunnel, %zu GiB sent in writes of %zu KiB, best of 3:\n", bulkBytes >> 30,
                        chunk >> 10);
            std::printf("  direct       %7.2f GiB/s\n", direct / gib);
            std::printf("  local proxy  %7.2f GiB/s   %.2f x direct   %.2f x squid\n", local / gib, local / direct,
                        local / viaSquid);
            std::printf("  squid        %7.2f GiB/s   %.2f x direct\n\n", viaSquid / gib, viaSquid / direct);
        }

        const Latency directLatency = roundTrip(0, echo);
        const Latency localLatency = roundTrip(proxy.port, echo);
        const Latency squidLatency = roundTrip(squid.port(), echo);
        std::printf("Round trips of %zu bytes, %d each (microseconds):\n", roundTripBytes, roundTrips);
        std::printf("  direct       p50 %7.1f   p99 %7.1f\n", directLatency.p50, directLatency.p99);
        std::printf("  local proxy  p50 %7.1f   p99 %7.1f   added p50 %6.1f   p50 %.2f x squid's\n", localLatency.p50,
                    localLatency.p99, localLatency.p50 - directLatency.p50, localLatency.p50 / squidLatency.p50);
        std::printf("  squid        p50 %7.1f   p99 %7.1f   added p50 %6.1f\n\n", squidLatency.p50, squidLatency.p99,
                    squidLatency.p50 - directLatency.p50);

        const IdleMemory localMemory = idleTunnelMemory(proxy.pid, proxy.port, sink.port());
        const IdleMemory squidMemory = idleTunnelMemory(squid.pid(), squid.port(), sink.port());
        std::printf("Resident memory with %d open idle tunnels:\n", idleTunnels);
        std::printf("  local proxy  %6ld KiB (idle %ld KiB, %.1f KiB per tunnel)\n", localMemory.afterKiB,
                    localMemory.beforeKiB,
                    static_cast<double>(localMemory.afterKiB - localMemory.beforeKiB) / idleTunnels);
        std::printf("  squid        %6ld KiB (idle %ld KiB, %.1f KiB per tunnel)   local proxy %.2f x squid\n",
                    squidMemory.afterKiB, squidMemory.beforeKiB,
                    static_cast<double>(squidMemory.afterKiB - squidMemory.beforeKiB) / idleTunnels,
                    static_cast<double>(localMemory.afterKiB) / static_cast<double>(squidMemory.afterKiB));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "proxy_bench: %s\n", error.what());
        ::kill(proxy.pid, SIGKILL);
        ::waitpid(proxy.pid, nullptr, 0);
        return 1;
    }
    ::kill(proxy.pid, SIGKILL);
    ::waitpid(proxy.pid, nullptr, 0);
    return 0;
}
