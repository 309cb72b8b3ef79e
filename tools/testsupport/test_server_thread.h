#pragma once
// The event loop thread that runs one local test server, and the accept loop
// the servers share.

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <thread>

namespace korvane::testing {

class TestServerThread final {
public:
    TestServerThread() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
    ~TestServerThread() { stop(); }
    TestServerThread(const TestServerThread&) = delete;
    TestServerThread& operator=(const TestServerThread&) = delete;

    [[nodiscard]] asio::io_context& io() { return io_; }

    // Ends the loop and waits for the thread; pending work is dropped.
    void stop() {
        if (!thread_.joinable()) {
            return;
        }
        work_.reset();
        io_.stop();
        thread_.join();
    }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

// Accepts connections until the acceptor fails or closes and runs
// `serve(socket)`, a coroutine, for each one with Nagle's delay off.
template <typename Serve>
asio::awaitable<void> acceptEach(asio::ip::tcp::acceptor& acceptor, Serve serve) {
    for (;;) {
        asio::error_code ec;
        asio::ip::tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return;
        }
        socket.set_option(asio::ip::tcp::no_delay(true), ec);
        asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), asio::detached);
    }
}

} // namespace korvane::testing
