/*
 * Runs the serving side of the bench over three loopback listeners that are opened first and
 * served later, possibly by a forked child. The stream port gives each connection a thread of its
 * own, the GET port is shared by a fixed set of threads that handle one connection at a time, and
 * the idle port is watched by a single epoll loop on the thread that called serve(). The serving
 * process reports back through one thing only, a counter in shared memory that the epoll loop
 * raises and lowers.
 */
#include "tools/bench/far_end.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvane::bench {
namespace {

// Threads that answer GETs side by side: a request never waits for the
// previous connection's end.
constexpr int httpThreads = 4;

constexpr std::string_view httpAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\nConnection: close\r\n\r\nok\n";

// Returns true only once all size bytes are handed to the kernel; send may take fewer than asked,
// so the loop moves on by what it took. MSG_NOSIGNAL turns a write to a closed peer into an error
// here, where SIGPIPE's default action would end the whole process.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the other side ends, so that it reads the whole answer first.
void drainToEnd(int fd) {
    std::array<char, 4096> buffer{};
    // Closing a TCP socket with unread input can send a reset, which may discard an answer still
    // on its way.
    while (::recv(fd, buffer.data(), buffer.size(), 0) > 0) {
    }
}

// Owns fd and closes it on both ways out.
void serveStream(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    StreamRequest request;
    // The struct is read as raw bytes, so the client must send the same 16-byte layout in the same
    // byte order. MSG_WAITALL covers a request that arrives in pieces.
    if (::recv(fd, &request, sizeof request, MSG_WAITALL) != static_cast<ssize_t>(sizeof request)) {
        ::close(fd);
        return;
    }
    switch (request.kind) {
    case StreamRequest::sink: {
        // With a size of 0, recv would return 0 and look like the peer's end.
        const std::size_t readSize = std::max<std::size_t>(request.readSize, 1);
        const std::unique_ptr<char[]> buffer(new char[readSize]);
        std::uint64_t left = request.bytes;
        while (left > 0) {
            // Never asks for more than is left: 10 bytes with a readSize of 4 are asked for as at
            // most 4, 4 and 2.
            const ssize_t n =
                ::recv(fd, buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(left, readSize)), 0);
            if (n <= 0) {
                break;
            }
            left -= static_cast<std::uint64_t>(n);
        }
        // The byte confirms that everything arrived; a connection that ended early gets none.
        if (left == 0) {
            const char done = 1;
            sendAll(fd, &done, 1);
        }
        drainToEnd(fd);
        break;
    }
    case StreamRequest::flood: {
        const std::vector<char> chunk(writeSize, 'f');
        for (std::uint64_t left = request.bytes; left > 0;) {
            // The last write is the remainder: 600 KiB go out as 256, 256 and 88 KiB.
            const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
            if (!sendAll(fd, chunk.data(), size)) {
                break;
            }
            left -= size;
        }
        ::shutdown(fd, SHUT_WR);
        drainToEnd(fd);
        break;
    }
    case StreamRequest::echo: {
        std::array<char, 65'536> buffer{};
        for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
            if (!sendAll(fd, buffer.data(), static_cast<std::size_t>(n))) {
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    ::close(fd);
}

void acceptStreams(int listener) {
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0) {
            std::thread(serveStream, fd).detach();
        }
    }
}

void answerGets(int listener) {
    std::string head;
    std::array<char, 4096> buffer{};
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        head.clear();
        // Searches the whole head collected so far, since the blank line may be split between two
        // reads.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                break;
            }
            head.append(buffer.data(), static_cast<std::size_t>(n));
        }
        if (head.find("\r\n\r\n") != std::string::npos && sendAll(fd, httpAnswer.data(), httpAnswer.size())) {
            ::shutdown(fd, SHUT_WR);
            drainToEnd(fd);
        }
        ::close(fd);
    }
}

// Idle tunnels send nothing: any event on a connection is its end.
[[noreturn]] void holdIdle(int listener, std::atomic<int>& open) {
    const int events = ::epoll_create1(0);
    epoll_event listening{};
    listening.events = EPOLLIN;
    listening.data.fd = listener;
    ::epoll_ctl(events, EPOLL_CTL_ADD, listener, &listening);
    std::array<epoll_event, 256> ready{};
    for (;;) {
        // The listener is level-triggered, so taking one connection per event is enough: those
        // still queued are reported by the next wait.
        const int n = ::epoll_wait(events, ready.data(), static_cast<int>(ready.size()), -1);
        for (int i = 0; i < n; ++i) {
            const int fd = ready[static_cast<std::size_t>(i)].data.fd;
            if (fd != listener) {
                ::close(fd);
                --open;
            } else if (const int accepted = ::accept(listener, nullptr, nullptr); accepted >= 0) {
                epoll_event ending{};
                // The kernel reports EPOLLHUP and EPOLLERR without being asked, so resets arrive
                // here too.
                ending.events = EPOLLRDHUP;
                ending.data.fd = accepted;
                ::epoll_ctl(events, EPOLL_CTL_ADD, accepted, &ending);
                ++open;
            }
        }
    }
}

} // namespace

int listenOnLoopback(int& port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in address is still 0, which lets the system pick one; getsockname then overwrites
    // address with the port chosen.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Since the sockets already listen when this returns, clients can connect before serve() runs and
// wait in the backlog.
FarEnd::FarEnd() {
    stream_ = listenOnLoopback(streamPort_);
    http_ = listenOnLoopback(httpPort_);
    idle_ = listenOnLoopback(idlePort_);
    // Must be mapped before the fork: a shared mapping stays common to both processes, while an
    // ordinary member would become two separate counts.
    void* shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        throw std::runtime_error("cannot share memory with the far end");
    }
    idleOpen_ = new (shared) std::atomic<int>(0);
}

FarEnd::~FarEnd() {
    closeListeners();
    ::munmap(idleOpen_, sizeof(std::atomic<int>));
}

// Setting each descriptor to -1 makes a second call harmless, such as the destructor's after an
// explicit one.
void FarEnd::closeListeners() {
    for (int* fd : {&stream_, &http_, &idle_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void FarEnd::serve() {
    std::thread(acceptStreams, stream_).detach();
    for (int i = 0; i < httpThreads; ++i) {
        std::thread(answerGets, http_).detach();
    }
    // Never returns, which keeps the process and its detached threads running.
    holdIdle(idle_, *idleOpen_);
}

} // namespace korvane::bench
