#pragma once
// What the local proxy's tests share: a proxy running on its own event loop
// thread and a blocking loopback client with time limits.

#include "app/proxy/event_loop.h"
#include "app/proxy/local_proxy.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace korvane::testing {

using namespace std::chrono_literals;

// A blocking TCP client of 127.0.0.1 whose reads give up after a time limit.
class LoopbackClient final {
public:
    explicit LoopbackClient(int port);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    void send(std::string_view bytes);
    void shutdownSend();
    // Closes with a reset instead of an orderly end.
    void abort();
    // Reads until marker has arrived (returns true), the other side ended or
    // the time ran out. Everything read is kept in received().
    bool readUntil(std::string_view marker, std::chrono::milliseconds timeout = 5s);
    bool readBytes(std::size_t count, std::chrono::milliseconds timeout = 5s);
    // Reads until the other side ends its sending; false on timeout.
    bool readToEnd(std::chrono::milliseconds timeout = 5s);
    [[nodiscard]] const std::string& received() const { return received_; }
    [[nodiscard]] bool ended() const { return ended_; }
    // The other side ended with a reset rather than an orderly end.
    [[nodiscard]] bool wasReset() const { return reset_; }

private:
    // One read of what is there within the time left; false on timeout.
    bool readSome(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::string received_;
    bool ended_ = false;
    bool reset_ = false;
};

// A name lookup for tests: every name is 127.0.0.1, except that lookups of
// the held names wait until release(). Its state outlives the object, so
// lookup threads that are still held may finish after the test.
class FakeNames final {
public:
    explicit FakeNames(std::vector<std::string> held = {});
    // Releases every held lookup.
    ~FakeNames();
    FakeNames(const FakeNames&) = delete;
    FakeNames& operator=(const FakeNames&) = delete;

    [[nodiscard]] HostLookup::Resolve resolve() const;
    void release();
    [[nodiscard]] bool released() const;
    // How many lookups of name have begun.
    [[nodiscard]] int lookups(const std::string& name) const;
    // Waits until count lookups of name have begun.
    bool waitForLookups(const std::string& name, int count, std::chrono::milliseconds timeout = 90s) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The relay path the proxy tests run on: the copy path when the
// environment has KORVANE_PROXY_RELAY=copy, else the zero-copy path.
[[nodiscard]] RelayPath relayUnderTest();

// A LocalProxy on its own event loop thread, as the proxy worker runs it.
class ProxyTest : public ::testing::Test {
protected:
    static constexpr std::chrono::milliseconds headTimeout = 1s;

    // resolve: the system's name lookup unless given; linger: the loop's
    // window, the worker's unless given.
    explicit ProxyTest(HostLookup::Resolve resolve = {}, Linger::Clock::duration linger = eventLinger);
    ~ProxyTest() override;

    // Runs fn on the proxy's thread and returns its result.
    template <typename Fn>
    auto onProxy(Fn fn) {
        std::packaged_task<decltype(fn())()> task(std::move(fn));
        auto result = task.get_future();
        asio::post(io_, std::move(task));
        return result.get();
    }

    void setEndpoint(std::optional<GatewayEndpoint> endpoint) {
        onProxy([&] { proxy_->setEndpoint(std::move(endpoint)); });
    }
    [[nodiscard]] std::size_t tunnelCount() {
        return onProxy([&] { return proxy_->tunnelCount(); });
    }
    // What the loop has decided so far.
    [[nodiscard]] Linger::Counts lingerCounts() {
        return onProxy([&] { return linger_.counts(); });
    }
    // Waits until the proxy holds at most count connections.
    bool waitForTunnels(std::size_t count, std::chrono::milliseconds timeout = 90s);
    // Waits until the condition, asked of the proxy on its thread, holds.
    bool waitForProxy(const std::function<bool(LocalProxy&)>& condition, std::chrono::milliseconds timeout = 90s);

    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::atomic<int> rejected_{0};
    std::unique_ptr<LocalProxy> proxy_;
    int port_ = 0;
    Linger linger_;
    std::thread thread_;
};

// The exact answer the proxy gives for one of its own errors.
[[nodiscard]] std::string errorAnswer(int status, const std::string& text);

} // namespace korvane::testing
