#pragma once
// A loopback HTTP proxy with Basic authentication that records what it
// receives: the stand-in for the service's gateway in tests and demos. It
// reaches every target host, whatever its name, on 127.0.0.1.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::testing {

class TestGateway final {
public:
    // Accepts any user name that comes with this password, so residential
    // user names with targeting keys pass as well.
    explicit TestGateway(std::string password);
    ~TestGateway();
    TestGateway(const TestGateway&) = delete;
    TestGateway& operator=(const TestGateway&) = delete;

    [[nodiscard]] int port() const;

    // From now on every request is answered with exactly these bytes and the
    // connection closed (none: normal proxying again).
    void answerWith(std::optional<std::string> rawAnswer);

    // Every request head received (without its blank line), and the user
    // names of the requests that carried credentials, in arrival order.
    [[nodiscard]] std::vector<std::string> heads() const;
    [[nodiscard]] std::vector<std::string> usernames() const;
    // Waits up to timeout until at least count heads have arrived.
    [[nodiscard]] bool waitForHeads(std::size_t count, std::chrono::milliseconds timeout) const;
    // Connections accepted from clients and not yet closed.
    [[nodiscard]] std::size_t openConnections() const;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace korvane::testing
