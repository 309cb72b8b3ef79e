// proxy_bench: the local proxy's two relay paths side by side with a direct
// loopback connection and with squid as a plain forward proxy, in one run:
// bulk throughput of one CONNECT tunnel each way with the relaying process's
// processor time, small round trips, new-connection requests, and resident
// memory of idle tunnels.

#include "app/proxy/event_loop.h"
#include "app/proxy/local_proxy.h"
#include "tools/testsupport/test_squid.h"
#include "tools/testsupport/test_target_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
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
constexpr std::size_t writeBytes = std::size_t{256} << 10;
constexpr int bulkRounds = 3;
constexpr int roundTrips = 20'000;
constexpr std::size_t roundTripBytes = 64;
constexpr int newConnections = 2'000;
constexpr double gib = 1024.0 * 1024 * 1024;

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A proxy out of descriptors may never answer: give up instead of hanging.
    const timeval patience{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    return fd;
}

void sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const auto n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            throw std::runtime_error("send failed");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void receiveExactly(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const auto n = ::recv(fd, data, size, 0);
        if (n <= 0) {
            throw std::runtime_error("connection ended early");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// A connection to target: direct when proxyPort is 0, else a CONNECT tunnel.
int openPath(int proxyPort, int targetPort) {
    if (proxyPort == 0) {
        return connectTo(targetPort);
    }
    const int fd = connectTo(proxyPort);
    const std::string request = "CONNECT 127.0.0.1:" + std::to_string(targetPort) +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(targetPort) + "\r\n\r\n";
    sendAll(fd, request.data(), request.size());
    std::string head;
    char c = 0;
    while (!head.ends_with("\r\n\r\n")) {
        if (::recv(fd, &c, 1, 0) != 1) {
            throw std::runtime_error("tunnel refused");
        }
        head += c;
    }
    if (!head.starts_with("HTTP/1.1 200") && !head.starts_with("HTTP/1.0 200")) {
        throw std::runtime_error("tunnel refused: " + head.substr(0, head.find('\r')));
    }
    return fd;
}

// Bytes per second from the first byte sent until the sink has them all.
double upload(int proxyPort, TestTargetServer& sink) {
    const int fd = openPath(proxyPort, sink.port());
    const std::size_t before = sink.bytesReceived();
    std::vector<char> chunk(writeBytes, 'x');
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < bulkBytes; sent += chunk.size()) {
        sendAll(fd, chunk.data(), chunk.size());
    }
    while (sink.bytesReceived() - before < bulkBytes) {
        std::this_thread::sleep_for(100us);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return static_cast<double>(bulkBytes) / seconds;
}

// Bytes per second received from a server that sends without end.
double download(int proxyPort, TestTargetServer& flood) {
    const int fd = openPath(proxyPort, flood.port());
    std::vector<char> chunk(writeBytes);
    const auto start = Clock::now();
    for (std::size_t received = 0; received < bulkBytes;) {
        const auto n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0) {
            throw std::runtime_error("download ended early");
        }
        received += static_cast<std::size_t>(n);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return static_cast<double>(bulkBytes) / seconds;
}

struct Latency {
    double p50;
    double p99;
};

Latency percentiles(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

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
        {
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    ::close(fd);
    return percentiles(std::move(times));
}

// A GET on a new connection until the answer has ended, in microseconds:
// an absolute URI through a proxy, origin form directly.
Latency newConnectionGet(int proxyPort, TestTargetServer& site) {
    const std::string authority = "127.0.0.1:" + std::to_string(site.port());
    const std::string target = proxyPort == 0 ? "/" : "http://" + authority + "/";
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
    std::vector<double> times;
    times.reserve(newConnections);
    char buffer[4096];
    for (int i = 0; i < newConnections + 100; ++i) {
        const auto start = Clock::now();
        const int fd = connectTo(proxyPort == 0 ? site.port() : proxyPort);
        sendAll(fd, request.data(), request.size());
        std::size_t received = 0;
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            received += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (received == 0) {
            throw std::runtime_error("no answer to a GET");
        }
        if (i >= 100) {
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    return percentiles(std::move(times));
}

long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// User and system processor seconds the process has used so far.
double cpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The fields after the command name, which may hold blanks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct IdleMemory {
    long beforeKiB = -1;
    long afterKiB = -1;
    [[nodiscard]] double perTunnelKiB(int tunnels) const { return static_cast<double>(afterKiB - beforeKiB) / tunnels; }
};

// None when the tunnels could not all be opened.
std::optional<IdleMemory> idleTunnelMemory(int pid, int proxyPort, int targetPort, int tunnels) {
    IdleMemory memory{residentKiB(pid), 0};
    std::vector<int> fds;
    fds.reserve(static_cast<std::size_t>(tunnels));
    std::optional<IdleMemory> result;
    try {
        for (int i = 0; i < tunnels; ++i) {
            fds.push_back(openPath(proxyPort, targetPort));
        }
        std::this_thread::sleep_for(500ms);
        memory.afterKiB = residentKiB(pid);
        result = memory;
    } catch (const std::exception&) {
    }
    for (const int fd : fds) {
        ::close(fd);
    }
    std::this_thread::sleep_for(500ms);
    return result;
}

// The proxy runs in a child process of its own so that its memory and
// processor time can be read apart from the clients and servers here.
struct ProxyProcess {
    int pid = -1;
    int port = 0;
};

ProxyProcess startProxyProcess(korvane::RelayPath relay) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        asio::io_context io;
        korvane::LocalProxy proxy(
            io, [] {}, korvane::LocalProxy::defaultHeadTimeout, {}, relay);
        const int port = proxy.start();
        if (::write(pipeFds[1], &port, sizeof port) != sizeof port) {
            ::_exit(1);
        }
        ::close(pipeFds[1]);
        korvane::runEventLoop(io);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    ProxyProcess process{child, 0};
    if (::read(pipeFds[0], &process.port, sizeof process.port) != sizeof process.port) {
        throw std::runtime_error("the proxy process did not start");
    }
    ::close(pipeFds[0]);
    return process;
}

// The far ends of idle tunnels, held by a process of its own that only
// accepts: this one holds the near ends, and each may have only 20,000.
ProxyProcess startIdleSinkProcess() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), size) != 0 || ::listen(listener, 4096) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("the idle sink cannot listen");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Idle tunnels send nothing: any event on a connection is its end.
        const int events = ::epoll_create1(0);
        epoll_event listening{};
        listening.events = EPOLLIN;
        listening.data.fd = listener;
        ::epoll_ctl(events, EPOLL_CTL_ADD, listener, &listening);
        std::array<epoll_event, 256> ready{};
        for (;;) {
            const int n = ::epoll_wait(events, ready.data(), static_cast<int>(ready.size()), -1);
            for (int i = 0; i < n; ++i) {
                const int fd = ready[static_cast<std::size_t>(i)].data.fd;
                if (fd != listener) {
                    ::close(fd);
                } else if (const int accepted = ::accept(listener, nullptr, nullptr); accepted >= 0) {
                    epoll_event ending{};
                    ending.events = EPOLLRDHUP;
                    ending.data.fd = accepted;
                    ::epoll_ctl(events, EPOLL_CTL_ADD, accepted, &ending);
                }
            }
        }
    }
    ::close(listener);
    return {child, ntohs(address.sin_port)};
}

struct Path {
    const char* name;
    int port; // 0: direct
    int pid;  // the relaying process; -1 for none
};

void run(const std::array<Path, 4>& paths, int idleSinkPort, const rlimit& files) {
    TestTargetServer sink(TestTargetServer::Mode::sink);
    TestTargetServer flood(TestTargetServer::Mode::flood);
    TestTargetServer echo(TestTargetServer::Mode::echo);
    TestTargetServer site(TestTargetServer::Mode::http);
    const Path& direct = paths[0];

    std::printf("Bulk throughput, one tunnel, %zu GiB each way in %zu KiB writes, best of %d; processor time of the "
                "relaying process per GiB relayed:\n",
                bulkBytes >> 30, writeBytes >> 10, bulkRounds);
    std::printf("  %-12s %10s %8s %10s %8s %12s\n", "", "up GiB/s", "x direct", "down GiB/s", "x direct", "CPU s/GiB");
    std::array<double, 4> up{};
    std::array<double, 4> down{};
    std::array<double, 4> cpu{};
    for (int round = 0; round < bulkRounds; ++round) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const double before = paths[i].pid > 0 ? cpuSeconds(paths[i].pid) : 0;
            up[i] = std::max(up[i], upload(paths[i].port, sink));
            down[i] = std::max(down[i], download(paths[i].port, flood));
            if (paths[i].pid > 0) {
                cpu[i] += cpuSeconds(paths[i].pid) - before;
            }
        }
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const double relayedGiB = 2.0 * bulkRounds * static_cast<double>(bulkBytes) / gib;
        std::printf("  %-12s %10.2f %8.2f %10.2f %8.2f", paths[i].name, up[i] / gib, up[i] / up[0], down[i] / gib,
                    down[i] / down[0]);
        if (paths[i].pid > 0) {
            std::printf(" %12.3f\n", cpu[i] / relayedGiB);
        } else {
            std::printf(" %12s\n", "-");
        }
    }

    std::printf("\nRound trips of %zu bytes, %d each, and GETs on a new connection, %d each (microseconds):\n",
                roundTripBytes, roundTrips, newConnections);
    std::printf("  %-12s %9s %9s %11s %10s\n", "", "RTT p50", "RTT p99", "added p50", "GET p50");
    const Latency directTrip = roundTrip(direct.port, echo);
    for (const Path& path : paths) {
        const Latency trip = path.port == direct.port ? directTrip : roundTrip(path.port, echo);
        const Latency get = newConnectionGet(path.port, site);
        std::printf("  %-12s %9.1f %9.1f %11.1f %10.1f\n", path.name, trip.p50, trip.p99, trip.p50 - directTrip.p50,
                    get.p50);
    }

    std::printf("\nResident memory with open idle tunnels (KiB per tunnel, and the whole process):\n");
    // A tunnel takes two descriptors in the relaying process: 10,000, or as
    // many as the descriptor limit allows (9,000 under one of 20,000).
    const int most = static_cast<int>(std::min<rlim_t>(10'000, (files.rlim_cur - 200) / 2 / 1'000 * 1'000));
    for (const int tunnels : {1'000, most}) {
        for (std::size_t i = 1; i < paths.size(); ++i) {
            const auto memory = idleTunnelMemory(paths[i].pid, paths[i].port, idleSinkPort, tunnels);
            if (memory) {
                std::printf("  %-12s %6d tunnels %6.2f KiB each   %7ld KiB in all\n", paths[i].name, tunnels,
                            memory->perTunnelKiB(tunnels), memory->afterKiB);
            } else {
                std::printf("  %-12s %6d tunnels could not all be opened\n", paths[i].name, tunnels);
            }
        }
    }
}

} // namespace

int main() {
    // Each figure as soon as it is measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Before any process or thread exists, so that all of them inherit it:
    // room for 10,000 tunnels.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    const ProxyProcess zeroCopy = startProxyProcess(korvane::RelayPath::zeroCopy);
    const ProxyProcess copy = startProxyProcess(korvane::RelayPath::copy);
    const ProxyProcess idleSink = startIdleSinkProcess();
    const auto end = [&] {
        for (const ProxyProcess& proxy : {zeroCopy, copy, idleSink}) {
            ::kill(proxy.pid, SIGKILL);
            ::waitpid(proxy.pid, nullptr, 0);
        }
    };

    try {
        TestSquid squid;
        std::printf("proxy_bench: local proxy, splice path (own process, port %d) and copy path (port %d), vs direct "
                    "loopback vs squid (port %d)\n\n",
                    zeroCopy.port, copy.port, squid.port());
        run({Path{"direct", 0, -1}, Path{"splice path", zeroCopy.port, zeroCopy.pid},
             Path{"copy path", copy.port, copy.pid}, Path{"squid", squid.port(), squid.pid()}},
            idleSink.port, files);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "proxy_bench: %s\n", error.what());
        end();
        return 1;
    }
    end();
    return 0;
}
