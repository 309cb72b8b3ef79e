/*
 * Forwards TCP connections from a set of listening sockets to loopback ports on one thread, moving
 * bytes either by splice through a pipe or by recv and send through a buffer. The loop in run
 * hands new connections to accept, which builds a Tunnel, and socket events to onEvent, which
 * flushes held bytes, pumps new ones, passes on an end of stream and then adjusts the epoll
 * interest. A direction reads again only once its target has taken everything it holds, so a slow
 * receiver holds back its sender. A closed tunnel is deleted after the round of events that closed
 * it.
 */
#include "tools/bench/minimal_relay.h"

#include "app/proxy/event_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace korvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t step = 65'536;
// Bounds one pump to 16 * 65,536 = 1,048,576 bytes, so that a busy tunnel cannot keep the others
// waiting. epoll is level-triggered here, so whatever is left in the socket is reported again.
constexpr int stepsPerEvent = 16;

struct Tunnel;

// One way through a tunnel: from one socket into the pipe or buffer, and on
// to the other socket.
struct Direction {
    int from = -1;
    int to = -1;
    // Set only when splicing; close() takes -1 to mean that there is no pipe.
    int pipeRead = -1;
    int pipeWrite = -1;
    std::unique_ptr<char[]> buffer;
    std::size_t offset = 0;
    // Read from `from` and not yet taken by `to`.
    std::size_t held = 0;
    // `ended` means that `from` reported end of stream, `shut` that this was passed on to `to`.
    // Between the two, held bytes may still have to drain.
    bool ended = false;
    bool shut = false;
};

// What epoll hands back: a tunnel and which of its sockets is ready.
struct End {
    // Null for a listening socket; `side` is then its index in listening_.
    Tunnel* tunnel;
    int side;
};

// Must stay at one address: `ends` points back at the tunnel, and epoll keeps pointers to `ends`.
// A copy or move would leave both pointing at the old object.
struct Tunnel {
    std::array<int, 2> fds{-1, -1};
    // ways[s] reads from fds[s] and writes to fds[1 - s].
    std::array<Direction, 2> ways;
    std::array<End, 2> ends{End{this, 0}, End{this, 1}};
    // The mask epoll last got for each socket, so that updateInterest makes a system call only on
    // a change.
    std::array<std::uint32_t, 2> interest{0, 0};
};

// A listening socket and where its connections go.
struct Listening {
    int fd;
    sockaddr_in target;
};

class Relay final {
public:
    Relay(const std::vector<Forward>& forwards, MinimalRelay kind)
        : splice_(kind == MinimalRelay::splice || kind == MinimalRelay::spliceMore),
          more_(kind == MinimalRelay::spliceMore || kind == MinimalRelay::copyMore),
          events_(::epoll_create1(EPOLL_CLOEXEC)) {
        listening_.reserve(forwards.size());
        for (const Forward& forward : forwards) {
            Listening& listening = listening_.emplace_back(Listening{forward.listener, {}});
            listening.target.sin_family = AF_INET;
            listening.target.sin_port = htons(static_cast<std::uint16_t>(forward.targetPort));
            listening.target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        // Set apart from the tunnels' ends by their place: no tunnel lives there.
        for (std::size_t i = 0; i < listening_.size(); ++i) {
            listeners_.push_back(End{nullptr, static_cast<int>(i)});
        }
        // A second loop, because epoll keeps the address of each element: a push_back after
        // registration could move them.
        for (End& end : listeners_) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.ptr = &end;
            ::epoll_ctl(events_, EPOLL_CTL_ADD, listening_[static_cast<std::size_t>(end.side)].fd, &event);
        }
    }

    [[noreturn]] void run() {
        std::array<epoll_event, 64> ready{};
        // As the proxy worker waits (runEventLoop): polling after an event
        // where the worker would, so that what is compared is the relay, not
        // the wake-up.
        korvane::Linger linger;
        bool polling = false;
        auto at = Clock::now();
        for (;;) {
            if (!polling) {
                linger.beforeWait();
            }
            // Polling returns at once, otherwise the call blocks until something is ready. On
            // failure n is -1: the event loop is skipped and the count passed to the linger is
            // clamped to 0.
            const int n = ::epoll_wait(events_, ready.data(), static_cast<int>(ready.size()), polling ? 0 : -1);
            for (int i = 0; i < n; ++i) {
                const epoll_event& event = ready[static_cast<std::size_t>(i)];
                const End& end = *static_cast<End*>(event.data.ptr);
                if (end.tunnel == nullptr) {
                    accept(listening_[static_cast<std::size_t>(end.side)]);
                } else {
                    onEvent(*end.tunnel, end.side, event.events);
                }
            }
            // Safe for the next round, too: closing the sockets took them out of epoll, so no
            // later wait returns these pointers.
            for (Tunnel* tunnel : closing_) {
                delete tunnel;
            }
            closing_.clear();
            const auto now = Clock::now();
            const bool bulk = std::exchange(bulk_, false);
            if (polling) {
                polling = linger.afterPoll(n > 0 ? static_cast<std::size_t>(n) : 0, bulk, at, now);
            } else if (n > 0) {
                polling = linger.afterWait(bulk, now);
            }
            at = now;
        }
    }

private:
    void accept(const Listening& listening) {
        const int client = ::accept4(listening.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) {
            return;
        }
        const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Connects while the socket is still blocking, so a tunnel is only built on an established
        // connection; O_NONBLOCK follows below. A failed socket() ends here as well, since connect
        // on -1 fails.
        if (::connect(upstream, reinterpret_cast<const sockaddr*>(&listening.target), sizeof listening.target) != 0) {
            ::close(client);
            ::close(upstream);
            return;
        }
        auto* tunnel = new Tunnel;
        tunnel->fds = {client, upstream};
        // Side 0 is the client and side 1 the target, so ways[0] carries requests out and ways[1]
        // brings answers back.
        for (int side = 0; side < 2; ++side) {
            const int fd = tunnel->fds[static_cast<std::size_t>(side)];
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            Direction& way = tunnel->ways[static_cast<std::size_t>(side)];
            way.from = fd;
            way.to = tunnel->fds[static_cast<std::size_t>(1 - side)];
            if (splice_) {
                int ends[2];
                if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
                    std::abort();
                }
                way.pipeRead = ends[0];
                way.pipeWrite = ends[1];
                // As the local proxy's pipe: room for a whole step however
                // the socket's data is split into pages.
                ::fcntl(way.pipeWrite, F_SETPIPE_SZ, 1 << 20);
            } else {
                way.buffer.reset(new char[step]);
            }
        }
        for (int side = 0; side < 2; ++side) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.ptr = &tunnel->ends[static_cast<std::size_t>(side)];
            tunnel->interest[static_cast<std::size_t>(side)] = EPOLLIN;
            ::epoll_ctl(events_, EPOLL_CTL_ADD, tunnel->fds[static_cast<std::size_t>(side)], &event);
        }
    }

    void onEvent(Tunnel& tunnel, int side, std::uint32_t events) {
        // Closed earlier in the same round, by an event of its other socket.
        if (tunnel.fds[0] < 0) {
            return;
        }
        // Both are seen from the ready socket: inbound reads from it, outbound writes to it. With
        // side 1 ready, inbound is ways[1] and outbound ways[0].
        Direction& inbound = tunnel.ways[static_cast<std::size_t>(side)];
        Direction& outbound = tunnel.ways[static_cast<std::size_t>(1 - side)];
        if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0 && outbound.held > 0) {
            if (!flush(outbound)) {
                close(tunnel);
                return;
            }
        }
        // Nothing may be held at this point, because pump overwrites `held` and `offset`. EPOLLERR
        // and EPOLLHUP arrive unasked; the read then brings out the error or the end of stream.
        if ((events & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0 && inbound.held == 0 && !inbound.ended) {
            if (!pump(inbound)) {
                close(tunnel);
                return;
            }
        }
        // Checks both ways: the pump may just have ended inbound, and the flush may have drained
        // an outbound that ended earlier.
        for (Direction* way : {&inbound, &outbound}) {
            if (way->ended && way->held == 0 && !way->shut) {
                way->shut = true;
                ::shutdown(way->to, SHUT_WR);
            }
        }
        if (tunnel.ways[0].shut && tunnel.ways[1].shut) {
            close(tunnel);
            return;
        }
        updateInterest(tunnel);
    }

    // Up to stepsPerEvent steps; false when the tunnel failed.
    bool pump(Direction& way) {
        bool corked = false;
        for (int turn = 0; turn < stepsPerEvent; ++turn) {
            const ssize_t n =
                splice_ ? ::splice(way.from, nullptr, way.pipeWrite, nullptr, step, SPLICE_F_MOVE | SPLICE_F_NONBLOCK)
                        : ::recv(way.from, way.buffer.get(), step, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                break;
            }
            if (n < 0) {
                return false;
            }
            if (n == 0) {
                way.ended = true;
                break;
            }
            const auto count = static_cast<std::size_t>(n);
            // Promises more data only after a full step with another turn to come. Reads of
            // 65,536, 65,536 and 10,000 bytes go out with the flag, with it and without it; a 16th
            // full step goes without it.
            const bool more = more_ && count == step && turn + 1 < stepsPerEvent;
            way.held = count;
            way.offset = 0;
            if (!write(way, more)) {
                return false;
            }
            corked = more && way.held == 0;
            // As the proxy's turns: whole steps, or a target that cannot
            // take them, make a bulk turn.
            bulk_ = bulk_ || count == step || way.held > 0;
            // A short read suggests that the socket is drained, so the loop stops without another
            // call just to see EAGAIN.
            if (way.held > 0 || count < step) {
                break;
            }
        }
        // The last write promised more, but the next read found nothing or the end of stream;
        // without the push its tail could linger in the kernel.
        if (corked) {
            push(way.to);
        }
        return true;
    }

    // Writes what the direction holds; false when the socket failed.
    bool write(Direction& way, bool more) {
        while (way.held > 0) {
            const ssize_t n =
                splice_ ? ::splice(way.pipeRead, nullptr, way.to, nullptr, way.held,
                                   SPLICE_F_MOVE | SPLICE_F_NONBLOCK | (more ? SPLICE_F_MORE : 0))
                        : ::send(way.to, way.buffer.get() + way.offset, way.held, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Not a failure: the rest stays in `held`, and updateInterest then asks for EPOLLOUT.
            if (n < 0 && errno == EAGAIN) {
                return true;
            }
            if (n <= 0) {
                return false;
            }
            // If send takes 40,000 of 65,536 bytes, 25,536 stay held and the next send starts at
            // offset 40,000. Splicing ignores the offset, as the pipe keeps its own place.
            way.held -= static_cast<std::size_t>(n);
            way.offset += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool flush(Direction& way) { return write(way, false); }

    // Sends what MSG_MORE held back: setting TCP_NODELAY again pushes it.
    static void push(int fd) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    void updateInterest(Tunnel& tunnel) {
        for (std::size_t side = 0; side < 2; ++side) {
            const Direction& inbound = tunnel.ways[side];
            const Direction& outbound = tunnel.ways[1 - side];
            std::uint32_t wanted = 0;
            // Reading is switched off while bytes are held or after the end of stream;
            // level-triggered epoll would otherwise report the same socket over and over. EPOLLOUT
            // is asked for only while bytes wait, for the same reason.
            if (!inbound.ended && inbound.held == 0) {
                wanted |= EPOLLIN;
            }
            if (outbound.held > 0) {
                wanted |= EPOLLOUT;
            }
            if (wanted != tunnel.interest[side]) {
                tunnel.interest[side] = wanted;
                epoll_event event{};
                event.events = wanted;
                event.data.ptr = &tunnel.ends[side];
                ::epoll_ctl(events_, EPOLL_CTL_MOD, tunnel.fds[side], &event);
            }
        }
    }

    void close(Tunnel& tunnel) {
        for (std::size_t side = 0; side < 2; ++side) {
            ::close(tunnel.fds[side]);
            // The -1 is what onEvent checks to skip a closed tunnel, which also keeps it from
            // being queued for deletion twice.
            tunnel.fds[side] = -1;
            if (tunnel.ways[side].pipeRead >= 0) {
                ::close(tunnel.ways[side].pipeRead);
                ::close(tunnel.ways[side].pipeWrite);
            }
        }
        // Other events of this turn may still name it.
        closing_.push_back(&tunnel);
    }

    std::vector<Listening> listening_;
    // Never resized after the constructor, since epoll holds pointers to its elements.
    std::vector<End> listeners_;
    const bool splice_;
    const bool more_;
    const int events_;
    std::vector<Tunnel*> closing_;
    // A turn of this round of events was a bulk turn.
    bool bulk_ = false;
};

} // namespace

// Does not return. Ignoring SIGPIPE applies to the whole process; a write to a closed connection
// then fails with an error, which closes that one tunnel.
void runMinimalRelay(const std::vector<Forward>& forwards, MinimalRelay kind) {
    // splice has no MSG_NOSIGNAL.
    ::signal(SIGPIPE, SIG_IGN);
    Relay(forwards, kind).run();
}

} // namespace korvane::bench
