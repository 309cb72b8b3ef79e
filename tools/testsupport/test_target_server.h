#pragma once
// A tiny loopback server that stands for the site behind a proxy: it echoes,
// swallows, floods or answers one HTTP request per connection.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace korvane::testing {

class TestTargetServer final {
public:
    enum class Mode {
        echo,  // sends every byte back; ends its sending when the client does
        sink,  // reads and counts everything, sends nothing
        flood, // sends without end until the client goes away
        http,  // reads one request head, records it and answers "ok" with 200
    };

    explicit TestTargetServer(Mode mode);
    ~TestTargetServer();
    TestTargetServer(const TestTargetServer&) = delete;
    TestTargetServer& operator=(const TestTargetServer&) = delete;

    [[nodiscard]] int port() const;
    [[nodiscard]] std::size_t bytesReceived() const;
    [[nodiscard]] std::size_t bytesSent() const;
    [[nodiscard]] std::size_t connectionsAccepted() const;
    // The request heads that the http mode received, without their blank line.
    [[nodiscard]] std::vector<std::string> heads() const;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace korvane::testing
