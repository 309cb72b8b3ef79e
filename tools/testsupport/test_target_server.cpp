/*
 * Serves loopback connections from an event loop thread of its own, in the manner that the mode
 * fixes at construction. begin() spawns the shared accept loop, which starts one serve() coroutine
 * for each connection. The coroutines run on that single thread while the getters are called from
 * the test's thread, so the counters are atomic and the recorded heads sit behind a mutex.
 */
#include "tools/testsupport/test_target_server.h"

#include "tools/testsupport/test_server_thread.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <mutex>

namespace korvane::testing {

using asio::ip::tcp;

class TestTargetServer::Impl final {
public:
    // Port 0 lets the system choose the port. The acceptor listens as soon as it is built, so the
    // port is known, and early clients can queue, before begin() runs.
    explicit Impl(Mode mode)
        : mode_(mode), acceptor_(thread_.io(), tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        port_ = acceptor_.local_endpoint().port();
    }

    // Kept apart from the constructor so that the coroutines, which use `this`, start only when
    // every member exists.
    void begin() {
        asio::co_spawn(thread_.io(),
                       acceptEach(acceptor_,
                                  [this](tcp::socket socket) {
                                      ++accepted_;
                                      return serve(std::move(socket));
                                  }),
                       asio::detached);
    }

    // Pending connections end with the event loop, which goes last.
    ~Impl() { thread_.stop(); }

    // The coroutine owns its socket. Errors land in `ec` instead of being thrown, so a client that
    // goes away simply ends its loop.
    asio::awaitable<void> serve(tcp::socket socket) {
        asio::error_code ec;
        std::vector<char> buffer(65536);
        switch (mode_) {
        case Mode::echo:
        case Mode::sink:
            for (;;) {
                const std::size_t n = co_await socket.async_read_some(asio::buffer(buffer),
                                                                      asio::redirect_error(asio::use_awaitable, ec));
                // The client's end of sending also arrives as an error (end of file), so this is
                // the normal way out for echo and sink.
                if (ec) {
                    break;
                }
                received_ += n;
                if (mode_ == Mode::sink) {
                    continue;
                }
                // The next read waits until all n bytes are written, so a client that does not
                // read its echo also stops the server from reading.
                co_await asio::async_write(socket, asio::buffer(buffer.data(), n),
                                           asio::redirect_error(asio::use_awaitable, ec));
                if (ec) {
                    co_return;
                }
                sent_ += n;
            }
            // Closing only the sending side tells the client that the echo is complete.
            if (mode_ == Mode::echo) {
                socket.shutdown(tcp::socket::shutdown_send, ec);
            }
            break;
        case Mode::flood:
            for (;;) {
                const std::size_t n = co_await asio::async_write(socket, asio::buffer(buffer),
                                                                 asio::redirect_error(asio::use_awaitable, ec));
                // Added before the error check, because a failed write may still have sent part of
                // the buffer.
                sent_ += n;
                if (ec) {
                    break;
                }
            }
            break;
        case Mode::http: {
            std::string head;
            // n counts up to and including the blank line, while `head` may hold bytes beyond it.
            // For "GET / HTTP/1.1", "Host: a" and the blank line n is 27, and the 23 characters
            // before the final four are recorded. A head that passes 1 MiB without a blank line
            // ends in an error and is not recorded.
            const std::size_t n = co_await asio::async_read_until(
                socket, asio::dynamic_buffer(head, 1 << 20), "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                break;
            }
            received_ += head.size();
            {
                const std::lock_guard lock(mutex_);
                heads_.push_back(head.substr(0, n - 4));
            }
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
                                       "Connection: close\r\n\r\nok\n";
            co_await asio::async_write(socket, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, ec));
            sent_ += answer.size();
            socket.shutdown(tcp::socket::shutdown_send, ec);
            // Let the client read to the end before the socket goes.
            while (!ec) {
                co_await socket.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
            }
            break;
        }
        }
        socket.close(ec);
    }

    // Declared first because the acceptor is built on its io_context, and so destroyed after it.
    TestServerThread thread_;
    const Mode mode_;
    tcp::acceptor acceptor_;
    int port_ = 0;
    std::atomic<std::size_t> received_{0};
    std::atomic<std::size_t> sent_{0};
    std::atomic<std::size_t> accepted_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
};

TestTargetServer::TestTargetServer(Mode mode) : impl_(std::make_shared<Impl>(mode)) {
    impl_->begin();
}

TestTargetServer::~TestTargetServer() = default;

int TestTargetServer::port() const {
    return impl_->port_;
}

std::size_t TestTargetServer::bytesReceived() const {
    return impl_->received_;
}

std::size_t TestTargetServer::bytesSent() const {
    return impl_->sent_;
}

std::size_t TestTargetServer::connectionsAccepted() const {
    return impl_->accepted_;
}

// Returns a copy made under the lock, since the loop thread may append at the same time.
std::vector<std::string> TestTargetServer::heads() const {
    const std::lock_guard lock(impl_->mutex_);
    return impl_->heads_;
}

} // namespace korvane::testing
