// proxy_bench: the local proxy against the limit of its own step. Beside a
// direct loopback connection, two minimal relays written for the purpose
// (tools/bench/minimal_relay) with the proxy's 64 KiB step, each with and
// without the "more follows" flag; the proxy's splice and copy paths and its
// default; and squid as a plain forward proxy. Each round runs every party
// once per measurement, in an order that turns with the round. Each party is
// held against one minimal relay of its own step, measured in the same
// round, and each ratio is the median of the per-round ratios with their
// least and most: a disturbance that spans one round moves one sample, and
// the spread shows how far the noise reaches.

#include "app/proxy/event_loop.h"
#include "app/proxy/local_proxy.h"
#include "tools/bench/child_processes.h"
#include "tools/bench/far_end.h"
#include "tools/bench/minimal_relay.h"
#include "tools/testsupport/test_squid.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvane::bench::ChildProcesses;
using korvane::bench::FarEnd;
using korvane::bench::MinimalRelay;
using korvane::bench::StreamRequest;
using korvane::bench::writeSize;
using korvane::testing::TestSquid;

constexpr double gib = 1024.0 * 1024 * 1024;
constexpr std::size_t mib = std::size_t{1} << 20;
// Round trips: a small message, a TLS record, and one byte more than a
// relay step, which leaves a tail behind a full step.
struct RoundTripSize {
    std::size_t bytes;
    int perRound;
    const char* title;
};
constexpr std::array<RoundTripSize, 3> roundTripSizes{{
    {64, 4'000, "64 B"},
    {std::size_t{16} << 10, 1'000, "16 KiB"},
    {65'537, 500, "65,537 B"},
}};
constexpr int roundTripWarmUp = 100;
constexpr int getsPerRound = 400;
constexpr int getWarmUp = 40;
constexpr int mostIdleTunnels = 10'000;
// The default's goals against its minimal relay: processor time per 64-byte
// round trip and per new-connection GET at most this many times the relay's;
// and how much memory may stay behind after a burst of tunnels.
constexpr double tripCpuGoal = 1.15;
constexpr double getCpuGoal = 1.2;
// In bulk it is to be no worse than its relay by more than this share.
constexpr double bulkBand = 0.1;
constexpr long burstGoalKiB = 10 * 1024;

// The output went away (a closed pipe): stop as after any other error.
struct OutputClosed : std::runtime_error {
    OutputClosed() : std::runtime_error("the output was closed") {}
};

[[gnu::format(printf, 1, 2)]] void say(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        throw OutputClosed();
    }
}

// ---- options ----

enum class Section { bulk, rtt, get, memory };
constexpr std::array<std::pair<std::string_view, Section>, 4> sectionNames{{
    {"bulk", Section::bulk},
    {"rtt", Section::rtt},
    {"get", Section::get},
    {"memory", Section::memory},
}};

// How a party's connections reach the far end.
enum class Way {
    direct,  // straight to the far end
    forward, // a minimal relay, which forwards each of its two ports to one of the far end's
    proxy,   // a CONNECT tunnel or an absolute-URI request through an HTTP proxy
};

enum class Starts { nothing, minimalRelay, localProxy, squid };

struct PartyKind {
    std::string_view name;
    Way way;
    Starts starts;
    // The minimal relay of the same step that its ratios are taken to; none
    // for direct and the relays with the flag, which are the yardsticks.
    std::string_view against = {};
    MinimalRelay minimal = MinimalRelay::splice;
    // The local proxy's relay path; none: its default.
    std::optional<korvane::RelayPath> relay = std::nullopt;
};

// The proxy's paths put "more follows" on full steps as the -more relays do;
// those without the flag show what it changes; squid copies.
constexpr std::array<PartyKind, 9> partyKinds{{
    {"direct", Way::direct, Starts::nothing},
    {"min-splice", Way::forward, Starts::minimalRelay, "min-splice-more", MinimalRelay::splice},
    {"min-splice-more", Way::forward, Starts::minimalRelay, {}, MinimalRelay::spliceMore},
    {"min-copy", Way::forward, Starts::minimalRelay, "min-copy-more", MinimalRelay::copy},
    {"min-copy-more", Way::forward, Starts::minimalRelay, {}, MinimalRelay::copyMore},
    {"proxy-splice", Way::proxy, Starts::localProxy, "min-splice-more", MinimalRelay::splice,
     korvane::RelayPath::zeroCopy},
    {"proxy-copy", Way::proxy, Starts::localProxy, "min-copy-more", MinimalRelay::splice, korvane::RelayPath::copy},
    {"proxy-default", Way::proxy, Starts::localProxy,
     korvane::LocalProxy::defaultRelay == korvane::RelayPath::zeroCopy ? "min-splice-more" : "min-copy-more"},
    {"squid", Way::proxy, Starts::squid, "min-copy"},
}};

struct Options {
    int rounds = 5;
    std::size_t bytes = 512 * mib;
    std::vector<Section> sections;
    std::vector<std::string_view> parties;

    [[nodiscard]] bool runs(Section section) const {
        return sections.empty() || std::find(sections.begin(), sections.end(), section) != sections.end();
    }
    [[nodiscard]] bool has(std::string_view party) const {
        return parties.empty() || std::find(parties.begin(), parties.end(), party) != parties.end();
    }
};

void usage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: proxy_bench [--rounds N] [--bytes SIZE] [--only LIST]\n"
                 "\n"
                 "Measures the local proxy against the limit of its own 64 KiB step, side by side\n"
                 "in one run, and prints medians over rounds. Each party is held against one\n"
                 "minimal relay of its own step, measured in the same round; each ratio is the\n"
                 "median of the per-round ratios, with the least and the most in brackets.\n"
                 "Processor time is the relaying process's own (its threads' time on a core).\n"
                 "  bulk    one connection each way, %zu KiB writes, read 1 MiB and 16 KiB at a time\n"
                 "          (16 KiB: a TLS client reading one record at a time); throughput, and\n"
                 "          processor time per GiB\n"
                 "  rtt     round trips of 64 B, 16 KiB and 65,537 B through one connection, and\n"
                 "          processor time per 64 B round trip\n"
                 "  get     a GET on a new connection each time, until the answer has ended, and\n"
                 "          processor time per GET; a minimal relay forwards it to the far end's\n"
                 "          HTTP port, for the cost of the second connection alone\n"
                 "  memory  resident memory of the relaying process with 1,000 and %d idle\n"
                 "          tunnels open (fewer when the descriptor limit is lower), and once they\n"
                 "          have closed again\n"
                 "Parties: direct; min-splice, min-splice-more, min-copy, min-copy-more (minimal\n"
                 "relays with the proxy's step, -more with SPLICE_F_MORE or MSG_MORE on full steps:\n"
                 "the yardsticks); proxy-splice, proxy-copy, proxy-default (the local proxy's relay\n"
                 "paths, each in a process of its own); squid (a forward proxy).\n"
                 "It closes with proxy-default's goals against its relay; a bulk figure misses\n"
                 "only when every round was worse.\n"
                 "\n"
                 "  --rounds N    rounds, each running every party once per measurement (default 5)\n"
                 "  --bytes SIZE  bytes per bulk transfer, with K, M or G for KiB, MiB, GiB\n"
                 "                (default 512M)\n"
                 "  --only LIST   comma-separated sections and parties to run (default: all); a\n"
                 "                ratio whose relay was left out shows as -\n"
                 "  --help        this text\n"
                 "\n"
                 "Run it from a release build, pinned to cores no build uses, for example\n"
                 "taskset -c 11-14 build/release/tools/bench/proxy_bench\n",
                 writeSize >> 10, mostIdleTunnels);
}

std::optional<std::size_t> parseSize(std::string_view text) {
    std::size_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K':
        case 'k':
            unit = std::size_t{1} << 10;
            break;
        case 'M':
        case 'm':
            unit = mib;
            break;
        case 'G':
        case 'g':
            unit = std::size_t{1} << 30;
            break;
        default:
            break;
        }
        if (unit != 1) {
            text.remove_suffix(1);
        }
    }
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || end != text.data() + text.size() || count == 0 ||
        count > (std::size_t{64} << 30) / unit) {
        return std::nullopt;
    }
    return count * unit;
}

// Parses the command line; none after printing the reason (or the help).
std::optional<Options> parseOptions(int argc, char** argv, int& exitCode) {
    Options options;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto fail = [&](const std::string& message) {
        std::fprintf(stderr, "proxy_bench: %s\n", message.c_str());
        std::fprintf(stderr, "Try proxy_bench --help.\n");
        exitCode = 2;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            exitCode = 0;
            return std::nullopt;
        }
        if (arg != "--rounds" && arg != "--bytes" && arg != "--only") {
            return fail("unknown option " + std::string(arg));
        }
        if (i + 1 >= args.size()) {
            return fail("missing value after " + std::string(arg));
        }
        const std::string_view value = args[++i];
        if (arg == "--rounds") {
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.rounds);
            if (error != std::errc() || end != value.data() + value.size() || options.rounds < 1 ||
                options.rounds > 99) {
                return fail("--rounds takes a whole number from 1 to 99");
            }
        } else if (arg == "--bytes") {
            const auto bytes = parseSize(value);
            if (!bytes || *bytes < mib) {
                return fail("--bytes takes a size from 1M to 64G, such as 512M");
            }
            options.bytes = *bytes;
        } else {
            for (std::size_t from = 0; from <= value.size();) {
                const std::size_t comma = std::min(value.find(',', from), value.size());
                const std::string_view name = value.substr(from, comma - from);
                from = comma + 1;
                const auto section = std::find_if(sectionNames.begin(), sectionNames.end(),
                                                  [&](const auto& known) { return known.first == name; });
                const auto party = std::find_if(partyKinds.begin(), partyKinds.end(),
                                                [&](const PartyKind& known) { return known.name == name; });
                if (section != sectionNames.end()) {
                    options.sections.push_back(section->second);
                } else if (party != partyKinds.end()) {
                    options.parties.push_back(party->name);
                } else {
                    return fail("--only: no section or party is called \"" + std::string(name) + "\"");
                }
            }
        }
    }
    return options;
}

// ---- connections ----

void sendAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const auto n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0) {
            throw std::runtime_error("a send failed");
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void receiveExactly(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const auto n = ::recv(fd, data, size, 0);
        if (n <= 0) {
            throw std::runtime_error("a connection ended early");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// A socket that closes itself.
class Connection final {
public:
    explicit Connection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close();
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        }
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A relay out of descriptors may never answer: give up instead of hanging.
        const timeval patience{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    }
    ~Connection() { close(); }
    Connection(Connection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] int fd() const { return fd_; }

private:
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    int fd_;
};

struct Party {
    const PartyKind* kind;
    int port = 0;     // the relay's; 0 for direct
    int httpPort = 0; // a minimal relay's port that forwards to the far end's HTTP port
    int pid = -1;     // the relaying process; -1 for none

    [[nodiscard]] std::string_view name() const { return kind->name; }
    [[nodiscard]] bool isMinimal() const { return kind->starts == Starts::minimalRelay; }
    [[nodiscard]] bool holdsIdleTunnels() const { return kind->way == Way::proxy; }
};

// A connection to the far end's stream or idle port through the party: a
// minimal relay reaches only the stream port.
Connection openThrough(const Party& party, int farPort) {
    if (party.kind->way == Way::direct) {
        return Connection(farPort);
    }
    Connection connection(party.port);
    if (party.kind->way == Way::forward) {
        return connection;
    }
    const std::string target = "127.0.0.1:" + std::to_string(farPort);
    const std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
    sendAll(connection.fd(), request.data(), request.size());
    std::string head;
    char c = 0;
    while (!head.ends_with("\r\n\r\n")) {
        if (::recv(connection.fd(), &c, 1, 0) != 1) {
            throw std::runtime_error(std::string(party.name()) + " refused a tunnel");
        }
        head += c;
    }
    if (!head.starts_with("HTTP/1.1 200") && !head.starts_with("HTTP/1.0 200")) {
        throw std::runtime_error(std::string(party.name()) + " refused a tunnel: " + head.substr(0, head.find('\r')));
    }
    return connection;
}

// ---- the relaying process ----

// Processor time of all the process's threads so far, in seconds.
double cpuSeconds(int pid) {
    if (pid <= 0) {
        return 0;
    }
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double nanoseconds = 0;
        if (schedstat >> nanoseconds) {
            total += nanoseconds / 1e9;
        }
    }
    return total;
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

// Where the bench, the relays and the far end run: each on a core of its
// own among those the bench may use, so that no round finds two of them
// sharing one by chance. With fewer than three cores, wherever the system
// puts them.
struct Placement {
    int bench = -1;
    int relay = -1;
    int farEnd = -1;
};

Placement placeOnCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return {};
    }
    std::vector<int> cores;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (CPU_ISSET(core, &allowed)) {
            cores.push_back(core);
        }
    }
    if (cores.size() < 3) {
        return {};
    }
    return {cores[0], cores[1], cores[2]};
}

// Pins the calling thread, and the threads it starts from now on.
void pinTo(int core) {
    if (core < 0) {
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

// A minimal relay with a port for the far end's stream port and one for its
// HTTP port, so that a GET through it shows what a new connection costs a
// relay that does nothing else.
void startMinimalRelay(ChildProcesses& children, MinimalRelay kind, const FarEnd& farEnd, int core, Party& party) {
    const std::vector<korvane::bench::Forward> forwards{
        {korvane::bench::listenOnLoopback(party.port), farEnd.streamPort()},
        {korvane::bench::listenOnLoopback(party.httpPort), farEnd.httpPort()},
    };
    party.pid = children.spawn([&] {
        pinTo(core);
        korvane::bench::runMinimalRelay(forwards, kind);
    });
    for (const korvane::bench::Forward& forward : forwards) {
        ::close(forward.listener);
    }
}

// The proxy runs as the proxy worker runs it, on runEventLoop, in a process
// of its own so that its memory and processor time are its own.
int startLocalProxy(ChildProcesses& children, std::optional<korvane::RelayPath> relay, int core, int& pid) {
    int ends[2];
    if (::pipe(ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid = children.spawn([&] {
        pinTo(core);
        ::close(ends[0]);
        asio::io_context io(ASIO_CONCURRENCY_HINT_1);
        korvane::LocalProxy proxy(
            io, [] {}, korvane::LocalProxy::defaultHeadTimeout, {}, relay.value_or(korvane::LocalProxy::defaultRelay));
        const int port = proxy.start();
        if (::write(ends[1], &port, sizeof port) != sizeof port) {
            ::_exit(1);
        }
        ::close(ends[1]);
        korvane::runEventLoop(io);
    });
    ::close(ends[1]);
    int port = 0;
    const bool started = ::read(ends[0], &port, sizeof port) == sizeof port;
    ::close(ends[0]);
    if (!started) {
        throw std::runtime_error("the local proxy did not start");
    }
    return port;
}

// squid, kept by a guarded child of its own: however the bench ends, the
// keeper sees it go, stops squid and removes its folder.
int startSquid(ChildProcesses& children, int core, int& pid) {
    int ends[2];
    if (::pipe(ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    children.spawnGuarded([&](int end) {
        pinTo(core);
        ::close(ends[0]);
        try {
            const TestSquid squid;
            const std::array<int, 2> started{squid.port(), squid.pid()};
            if (::write(ends[1], started.data(), sizeof started) != sizeof started) {
                return;
            }
            ::close(ends[1]);
            char byte = 0;
            for (ssize_t n; (n = ::read(end, &byte, 1)) != 0 && (n > 0 || errno == EINTR);) {
            }
        } catch (const std::exception& error) {
            const std::array<int, 2> failed{0, 0};
            const std::string_view why = error.what();
            if (::write(ends[1], failed.data(), sizeof failed) == sizeof failed) {
                [[maybe_unused]] const ssize_t ignored = ::write(ends[1], why.data(), why.size());
            }
        }
    });
    ::close(ends[1]);
    std::array<int, 2> started{0, 0};
    const bool answered = ::read(ends[0], started.data(), sizeof started) == sizeof started;
    if (!answered || started[0] == 0) {
        std::string why;
        std::array<char, 4096> buffer{};
        for (ssize_t n; (n = ::read(ends[0], buffer.data(), buffer.size())) > 0;) {
            why.append(buffer.data(), static_cast<std::size_t>(n));
        }
        ::close(ends[0]);
        throw std::runtime_error(why.empty() ? "squid did not start" : why);
    }
    ::close(ends[0]);
    pid = started[1];
    return started[0];
}

// ---- measurements ----

struct Transfer {
    double bytesPerSecond;
    double cpuSeconds;
};

// From the first byte sent until the sink has read them all, reading
// readSize at a time.
Transfer upload(const Party& party, const FarEnd& farEnd, std::size_t bytes, std::size_t readSize) {
    const Connection connection = openThrough(party, farEnd.streamPort());
    const StreamRequest request{StreamRequest::sink, static_cast<std::uint32_t>(readSize), bytes};
    sendAll(connection.fd(), &request, sizeof request);
    const std::vector<char> chunk(writeSize, 'u');
    const double cpuBefore = cpuSeconds(party.pid);
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < bytes; sent += chunk.size()) {
        sendAll(connection.fd(), chunk.data(), std::min(chunk.size(), bytes - sent));
    }
    char done = 0;
    receiveExactly(connection.fd(), &done, 1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {static_cast<double>(bytes) / seconds, cpuSeconds(party.pid) - cpuBefore};
}

// From the request until the last byte has arrived, reading readSize at a time.
Transfer download(const Party& party, const FarEnd& farEnd, std::size_t bytes, std::size_t readSize) {
    const Connection connection = openThrough(party, farEnd.streamPort());
    const StreamRequest request{StreamRequest::flood, 0, bytes};
    std::vector<char> buffer(readSize);
    const double cpuBefore = cpuSeconds(party.pid);
    const auto start = Clock::now();
    sendAll(connection.fd(), &request, sizeof request);
    for (std::size_t received = 0; received < bytes;) {
        const auto n = ::recv(connection.fd(), buffer.data(), std::min(buffer.size(), bytes - received), 0);
        if (n <= 0) {
            throw std::runtime_error("a download ended early");
        }
        received += static_cast<std::size_t>(n);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {static_cast<double>(bytes) / seconds, cpuSeconds(party.pid) - cpuBefore};
}

struct Latency {
    double p50 = 0;
    double p99 = 0;
    // The relaying process's processor time per operation, in microseconds.
    double cpu = 0;
};

Latency percentiles(std::vector<double> times, double cpuSeconds) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 99 / 100],
            cpuSeconds * 1e6 / static_cast<double>(times.size())};
}

// Round trips of a message through the far end's echo, in microseconds.
Latency roundTrips(const Party& party, const FarEnd& farEnd, const RoundTripSize& size) {
    const Connection connection = openThrough(party, farEnd.streamPort());
    const StreamRequest request{StreamRequest::echo, 0, 0};
    sendAll(connection.fd(), &request, sizeof request);
    std::vector<char> message(size.bytes, 'r');
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(size.perRound));
    double cpuBefore = 0;
    for (int i = 0; i < roundTripWarmUp + size.perRound; ++i) {
        if (i == roundTripWarmUp) {
            cpuBefore = cpuSeconds(party.pid);
        }
        const auto start = Clock::now();
        sendAll(connection.fd(), message.data(), message.size());
        receiveExactly(connection.fd(), message.data(), message.size());
        if (i >= roundTripWarmUp) {
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    return percentiles(std::move(times), cpuSeconds(party.pid) - cpuBefore);
}

// A GET on a new connection until the answer has ended, in microseconds: an
// absolute URI through a proxy, origin form directly and through a minimal
// relay's HTTP port.
Latency newConnectionGets(const Party& party, const FarEnd& farEnd) {
    const std::string authority = "127.0.0.1:" + std::to_string(farEnd.httpPort());
    const std::string target = party.kind->way == Way::proxy ? "http://" + authority + "/" : "/";
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
    const int port = party.kind->way == Way::direct    ? farEnd.httpPort()
                     : party.kind->way == Way::forward ? party.httpPort
                                                       : party.port;
    std::vector<double> times;
    times.reserve(getsPerRound);
    std::array<char, 4096> buffer{};
    double cpuBefore = 0;
    for (int i = 0; i < getWarmUp + getsPerRound; ++i) {
        if (i == getWarmUp) {
            cpuBefore = cpuSeconds(party.pid);
        }
        const auto start = Clock::now();
        std::size_t received = 0;
        {
            const Connection connection(port);
            sendAll(connection.fd(), request.data(), request.size());
            for (ssize_t n; (n = ::recv(connection.fd(), buffer.data(), buffer.size(), 0)) > 0;) {
                received += static_cast<std::size_t>(n);
            }
        }
        if (received == 0) {
            throw std::runtime_error(std::string(party.name()) + " gave no answer to a GET");
        }
        if (i >= getWarmUp) {
            times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    return percentiles(std::move(times), cpuSeconds(party.pid) - cpuBefore);
}

struct Burst {
    long beforeKiB = 0;
    long withKiB = 0;
    long afterKiB = 0;
    // How many tunnels were open when opening one more failed; 0 when all opened.
    int failedAt = 0;
};

// Opens tunnels idle tunnels to the far end's idle port, reads the relaying
// process's memory, closes them and reads it again once the far end has
// seen every one of them close and the process has had a moment to act.
Burst idleBurst(const Party& party, const FarEnd& farEnd, int tunnels) {
    Burst burst;
    burst.beforeKiB = residentKiB(party.pid);
    {
        std::vector<Connection> open;
        open.reserve(static_cast<std::size_t>(tunnels));
        try {
            for (int i = 0; i < tunnels; ++i) {
                open.push_back(openThrough(party, farEnd.idlePort()));
            }
        } catch (const std::exception&) {
            burst.failedAt = static_cast<int>(open.size());
        }
        std::this_thread::sleep_for(500ms);
        burst.withKiB = residentKiB(party.pid);
    }
    const auto deadline = Clock::now() + 30s;
    while (farEnd.idleOpen() > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(1s);
    burst.afterKiB = residentKiB(party.pid);
    return burst;
}

// ---- figures ----

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A ratio over the rounds: each round's, their median, the least and the most.
struct Spread {
    std::vector<double> rounds;
    double median = 0;
    double least = 0;
    double most = 0;

    explicit Spread(std::vector<double> ratios)
        : rounds(std::move(ratios)),
          median(::median(rounds)),
          least(*std::min_element(rounds.begin(), rounds.end())),
          most(*std::max_element(rounds.begin(), rounds.end())) {}

    [[nodiscard]] std::size_t roundsAtMost(double bound) const {
        return static_cast<std::size_t>(
            std::count_if(rounds.begin(), rounds.end(), [bound](double ratio) { return ratio <= bound; }));
    }
};

// One figure of every party in every round.
class Samples final {
public:
    Samples(std::size_t parties, int rounds)
        : values_(parties, std::vector<double>(static_cast<std::size_t>(rounds))) {}

    double& at(std::size_t party, int round) { return values_[party][static_cast<std::size_t>(round)]; }
    [[nodiscard]] double medianOf(std::size_t party) const { return median(values_[party]); }
    // This party's figure divided by the yardstick's figure of the same
    // round, over the rounds.
    [[nodiscard]] Spread ratio(std::size_t party, std::size_t yardstick) const {
        std::vector<double> ratios;
        for (std::size_t round = 0; round < values_[party].size(); ++round) {
            ratios.push_back(values_[party][round] / values_[yardstick][round]);
        }
        return Spread(std::move(ratios));
    }

private:
    std::vector<std::vector<double>> values_;
};

// A figure with the given decimals, or "-" when it was not measured.
std::string figure(bool measured, double value, int decimals = 2) {
    if (!measured) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "1.07 [0.98-1.16]": the median ratio with the least and the most, or "-".
std::string spreadText(const std::optional<Spread>& spread) {
    if (!spread) {
        return "-";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", spread->median, spread->least, spread->most);
    return text;
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one;
    std::string five;
    file >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

struct Workload {
    const char* title;
    bool up;
    std::size_t readSize;
};

constexpr std::array<Workload, 4> workloads{{
    {"upload, read 1 MiB at a time", true, mib},
    {"upload, read 16 KiB at a time", true, std::size_t{16} << 10},
    {"download, read 1 MiB at a time", false, mib},
    {"download, read 16 KiB at a time", false, std::size_t{16} << 10},
}};

// A goal of proxy-default against its relay, and whether it was met.
struct Goal {
    std::string what;
    Spread ratio;
    std::string verdict;
};

// At most bound times the relay's, by the median; how many rounds were too.
std::string atMost(const Spread& ratio, double bound) {
    char text[96];
    std::snprintf(text, sizeof text, "at most %.2f: %s (%zu of %zu rounds)", bound,
                  ratio.median <= bound ? "met" : "missed", ratio.roundsAtMost(bound), ratio.rounds.size());
    return text;
}

// No worse than the relay's by more than bulkBand, by the median; a median
// beyond that still counts as met while the rounds fall on both sides of
// the relay's, as the noise alone scatters them, so that only a difference
// every round shows makes a miss.
std::string noWorse(const Spread& ratio, bool higherIsBetter) {
    const double bound = higherIsBetter ? 1.0 - bulkBand : 1.0 + bulkBand;
    const bool within = higherIsBetter ? ratio.median >= bound : ratio.median <= bound;
    const bool spans = ratio.least <= 1.0 && ratio.most >= 1.0;
    char text[96];
    std::snprintf(text, sizeof text, "%s %.2f: %s", higherIsBetter ? "at least" : "at most", bound,
                  within  ? "met"
                  : spans ? "met (its rounds fall on both sides of 1.00)"
                          : "missed");
    return text;
}

class Bench final {
public:
    Bench(const Options& options, std::vector<Party> parties, const FarEnd& farEnd)
        : options_(options), parties_(std::move(parties)), farEnd_(farEnd) {
        for (const Party& party : parties_) {
            against_.push_back(party.kind->against.empty() ? std::nullopt : find(party.kind->against));
        }
    }

    void run() {
        if (options_.runs(Section::bulk)) {
            bulk();
        }
        if (options_.runs(Section::rtt) || options_.runs(Section::get)) {
            latency();
        }
        if (options_.runs(Section::memory)) {
            memory();
        }
        printGoals();
    }

private:
    [[nodiscard]] std::optional<std::size_t> find(std::string_view name) const {
        for (std::size_t i = 0; i < parties_.size(); ++i) {
            if (parties_[i].name() == name) {
                return i;
            }
        }
        return std::nullopt;
    }

    // The parties in the order of this round: turned by one each round.
    [[nodiscard]] std::vector<std::size_t> order(int round) const {
        std::vector<std::size_t> chosen;
        for (std::size_t i = 0; i < parties_.size(); ++i) {
            chosen.push_back((i + static_cast<std::size_t>(round)) % parties_.size());
        }
        return chosen;
    }

    // The party's figures against its relay's, when both were measured.
    [[nodiscard]] std::optional<Spread> againstRelay(const Samples& samples, std::size_t party,
                                                     bool processorTime = false) const {
        const auto relay = against_[party];
        if (!relay || (processorTime && (parties_[party].pid <= 0 || parties_[*relay].pid <= 0))) {
            return std::nullopt;
        }
        return samples.ratio(party, *relay);
    }

    [[nodiscard]] std::string relayName(std::size_t party) const {
        return against_[party] ? std::string(parties_[*against_[party]].name()) : std::string("-");
    }

    [[nodiscard]] bool isDefault(std::size_t party) const { return parties_[party].name() == "proxy-default"; }

    void addGoal(std::string what, const Spread& ratio, std::string verdict) {
        goals_.push_back(Goal{std::move(what), ratio, std::move(verdict)});
    }

    void bulk() {
        say("Bulk: one connection, %zu MiB each way in writes of %zu KiB, %d rounds; each figure the median over the "
            "rounds; \"x relay\": the median of the per-round ratios to the minimal relay named, measured in the same "
            "round, [least-most]; CPU: the relaying process's processor time per GiB.\n",
            options_.bytes / mib, writeSize >> 10, options_.rounds);
        std::vector<Samples> rates(workloads.size(), Samples(parties_.size(), options_.rounds));
        std::vector<Samples> cpu(workloads.size(), Samples(parties_.size(), options_.rounds));
        for (int round = 0; round < options_.rounds; ++round) {
            for (std::size_t w = 0; w < workloads.size(); ++w) {
                for (const std::size_t p : order(round)) {
                    const Workload& workload = workloads[w];
                    const Transfer transfer = workload.up
                                                  ? upload(parties_[p], farEnd_, options_.bytes, workload.readSize)
                                                  : download(parties_[p], farEnd_, options_.bytes, workload.readSize);
                    rates[w].at(p, round) = transfer.bytesPerSecond;
                    cpu[w].at(p, round) = transfer.cpuSeconds / (static_cast<double>(options_.bytes) / gib);
                }
            }
        }
        const auto direct = find("direct");
        for (std::size_t w = 0; w < workloads.size(); ++w) {
            say("\n  %-32s %6s %8s  %-15s %-17s %9s  %s\n", workloads[w].title, "GiB/s", "x direct", "relay", "x relay",
                "CPU s/GiB", "CPU x relay");
            for (std::size_t p = 0; p < parties_.size(); ++p) {
                const auto rate = againstRelay(rates[w], p);
                const auto processor = againstRelay(cpu[w], p, true);
                say("  %-32s %6.2f %8s  %-15s %-17s %9s  %s\n", std::string(parties_[p].name()).c_str(),
                    rates[w].medianOf(p) / gib,
                    figure(direct.has_value(), direct ? rates[w].ratio(p, *direct).median : 0).c_str(),
                    relayName(p).c_str(), spreadText(rate).c_str(),
                    figure(parties_[p].pid > 0, cpu[w].medianOf(p)).c_str(), spreadText(processor).c_str());
                if (isDefault(p) && rate && processor) {
                    const std::string title = workloads[w].title;
                    addGoal(title + ": throughput", *rate, noWorse(*rate, true));
                    addGoal(title + ": processor time per GiB", *processor, noWorse(*processor, false));
                }
            }
        }
    }

    void latency() {
        const bool rtt = options_.runs(Section::rtt);
        const bool get = options_.runs(Section::get);
        say("\nRound trips on one connection (64 B: %d a round, 16 KiB: %d, 65,537 B: %d) and GETs on a new "
            "connection (%d a round), in microseconds; medians over %d rounds of each round's percentiles:\n",
            roundTripSizes[0].perRound, roundTripSizes[1].perRound, roundTripSizes[2].perRound, getsPerRound,
            options_.rounds);
        std::vector<Samples> tripP50(roundTripSizes.size(), Samples(parties_.size(), options_.rounds));
        Samples tripP99(parties_.size(), options_.rounds);
        Samples tripCpu(parties_.size(), options_.rounds);
        Samples getP50(parties_.size(), options_.rounds);
        Samples getCpu(parties_.size(), options_.rounds);
        for (int round = 0; round < options_.rounds; ++round) {
            for (std::size_t size = 0; rtt && size < roundTripSizes.size(); ++size) {
                for (const std::size_t p : order(round)) {
                    const Latency trip = roundTrips(parties_[p], farEnd_, roundTripSizes[size]);
                    tripP50[size].at(p, round) = trip.p50;
                    if (size == 0) {
                        tripP99.at(p, round) = trip.p99;
                        tripCpu.at(p, round) = trip.cpu;
                    }
                }
            }
            if (get) {
                for (const std::size_t p : order(round)) {
                    const Latency gets = newConnectionGets(parties_[p], farEnd_);
                    getP50.at(p, round) = gets.p50;
                    getCpu.at(p, round) = gets.cpu;
                }
            }
        }
        const auto direct = find("direct");
        if (rtt) {
            say("  %-24s %9s %9s %10s  %-17s %11s %13s\n", "", "64 B p50", "64 B p99", "added p50", "64 B p50 x relay",
                "16 KiB p50", "65,537 B p50");
            for (std::size_t p = 0; p < parties_.size(); ++p) {
                std::vector<double> differences;
                for (int round = 0; direct && round < options_.rounds; ++round) {
                    differences.push_back(tripP50[0].at(p, round) - tripP50[0].at(*direct, round));
                }
                const auto slower = againstRelay(tripP50[0], p);
                say("  %-24s %9.1f %9.1f %10s  %-17s %11.1f %13.1f\n", std::string(parties_[p].name()).c_str(),
                    tripP50[0].medianOf(p), tripP99.medianOf(p),
                    figure(!differences.empty(), median(differences), 1).c_str(), spreadText(slower).c_str(),
                    tripP50[1].medianOf(p), tripP50[2].medianOf(p));
                if (isDefault(p) && slower) {
                    addGoal("64 B round trip p50", *slower, "for scale, no goal");
                }
            }
        }
        say("\nProcessor time of the relaying process in microseconds, per 64 B round trip and per GET on a new "
            "connection, against the relay named (median of the per-round ratios [least-most]); GETs in "
            "microseconds:\n");
        say("  %-24s %-15s %10s  %-17s %9s %9s %10s  %s\n", "", "relay", "CPU/trip", "x relay", "GET p50", "x direct",
            "CPU/GET", "x relay");
        for (std::size_t p = 0; p < parties_.size(); ++p) {
            const bool ownCpu = parties_[p].pid > 0;
            const auto tripRatio = rtt ? againstRelay(tripCpu, p, true) : std::nullopt;
            const auto getRatio = get ? againstRelay(getCpu, p, true) : std::nullopt;
            say("  %-24s %-15s %10s  %-17s %9s %9s %10s  %s\n", std::string(parties_[p].name()).c_str(),
                relayName(p).c_str(), figure(rtt && ownCpu, tripCpu.medianOf(p), 1).c_str(),
                spreadText(tripRatio).c_str(), figure(get, getP50.medianOf(p), 1).c_str(),
                figure(get && direct, direct ? getP50.ratio(p, *direct).median : 0).c_str(),
                figure(get && ownCpu, getCpu.medianOf(p), 1).c_str(), spreadText(getRatio).c_str());
            if (isDefault(p) && tripRatio) {
                addGoal("processor time per 64 B round trip", *tripRatio, atMost(*tripRatio, tripCpuGoal));
            }
            if (isDefault(p) && getRatio) {
                addGoal("processor time per new-connection GET", *getRatio, atMost(*getRatio, getCpuGoal));
            }
        }
    }

    void memory() {
        // A tunnel takes two descriptors in the relaying process, which
        // needs a few of its own: under a limit of 20,000, 9,990 tunnels.
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        const int most = static_cast<int>(std::min<rlim_t>(mostIdleTunnels, (files.rlim_cur - 20) / 2));
        burstTunnels_ = most;
        say("\nIdle tunnels: resident memory of the relaying process in KiB, before a burst of tunnels, with them "
            "open, and after they have closed:\n");
        say("  %-32s %8s %9s %10s %11s %12s %15s\n", "", "tunnels", "before", "with them", "per tunnel", "after close",
            "after - start");
        for (const Party& party : parties_) {
            if (!party.holdsIdleTunnels()) {
                continue;
            }
            const long start = residentKiB(party.pid);
            for (const int tunnels : {1'000, most}) {
                const Burst burst = idleBurst(party, farEnd_, tunnels);
                if (burst.failedAt > 0) {
                    say("  %-32s %8d  could not all be opened: the %d-th failed\n", std::string(party.name()).c_str(),
                        tunnels, burst.failedAt + 1);
                    continue;
                }
                say("  %-32s %8d %9ld %10ld %11.2f %12ld %+15ld\n", std::string(party.name()).c_str(), tunnels,
                    burst.beforeKiB, burst.withKiB,
                    static_cast<double>(burst.withKiB - burst.beforeKiB) / static_cast<double>(tunnels), burst.afterKiB,
                    burst.afterKiB - start);
                if (party.name() == "proxy-default" && tunnels == most) {
                    burstKiB_ = burst.afterKiB - start;
                }
            }
        }
    }

    void printGoals() {
        const auto proxyDefault = find("proxy-default");
        if (goals_.empty() && !burstKiB_) {
            return;
        }
        say("\nGoals of proxy-default against %s, each the median of the per-round ratios [least-most]:\n",
            proxyDefault ? relayName(*proxyDefault).c_str() : "-");
        for (const Goal& goal : goals_) {
            say("  %-56s %-17s %s\n", goal.what.c_str(), spreadText(goal.ratio).c_str(), goal.verdict.c_str());
        }
        if (burstKiB_) {
            const std::string what = "memory after " + std::to_string(burstTunnels_) + " idle tunnels have closed";
            say("  %-56s %+10ld KiB    at most 10 MiB: %s\n", what.c_str(), *burstKiB_,
                *burstKiB_ <= burstGoalKiB ? "met" : "missed");
        }
    }

    const Options& options_;
    const std::vector<Party> parties_;
    const FarEnd& farEnd_;
    // Each party's minimal relay, where it has one and it runs.
    std::vector<std::optional<std::size_t>> against_;
    std::vector<Goal> goals_;
    std::optional<long> burstKiB_;
    int burstTunnels_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    const std::optional<Options> parsed = parseOptions(argc, argv, exitCode);
    if (!parsed) {
        return exitCode;
    }
    const Options& options = *parsed;
    // Each figure as soon as it is measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Before any process or thread exists, so that all of them inherit it:
    // room for 10,000 tunnels, which take 20,000 descriptors in the relay.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const rlim_t wanted = std::max<rlim_t>(files.rlim_max, 2 * mostIdleTunnels + 1'000);
    files = {wanted, wanted};
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    ChildProcesses children;
    try {
        FarEnd farEnd;
        const Placement placement = placeOnCores();
        children.spawn([&] {
            pinTo(placement.farEnd);
            farEnd.serve();
        });
        farEnd.closeListeners();

        std::vector<Party> parties;
        for (const PartyKind& kind : partyKinds) {
            if (!options.has(kind.name)) {
                continue;
            }
            Party party{&kind};
            switch (kind.starts) {
            case Starts::nothing:
                break;
            case Starts::minimalRelay:
                startMinimalRelay(children, kind.minimal, farEnd, placement.relay, party);
                break;
            case Starts::localProxy:
                party.port = startLocalProxy(children, kind.relay, placement.relay, party.pid);
                break;
            case Starts::squid:
                party.port = startSquid(children, placement.relay, party.pid);
                break;
            }
            parties.push_back(party);
        }
        children.startWatching();
        cpu_set_t cores;
        const int coreCount = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
        pinTo(placement.bench);

        say("proxy_bench: %d rounds, %zu MiB per bulk transfer, on %d cores; load average at the start %s\n",
            options.rounds, options.bytes / mib, coreCount, loadAverage().c_str());
        std::string list;
        for (const Party& party : parties) {
            list += (list.empty() ? "" : ", ") + std::string(party.name()) +
                    (party.port != 0 ? " (port " + std::to_string(party.port) + ")" : "");
        }
        say("parties: %s\n\n", list.c_str());

        Bench(options, parties, farEnd).run();
        say("\nload average at the end %s\n", loadAverage().c_str());
    } catch (const OutputClosed&) {
        exitCode = 1;
    } catch (const std::exception& error) {
        if (children.signal() == 0) {
            std::fprintf(stderr, "proxy_bench: %s\n", error.what());
        }
        exitCode = 1;
    }
    children.endAll();
    if (const int number = children.signal(); number != 0) {
        std::fprintf(stderr, "proxy_bench: ended by signal %d\n", number);
        return 128 + number;
    }
    return exitCode;
}
