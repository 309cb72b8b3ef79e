#pragma once
// The event loop thread that runs one local test server.

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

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
    void stop()
    {
        if (!thread_.joinable())
            return;
        work_.reset();
        io_.stop();
        thread_.join();
    }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

} // namespace korvane::testing
