#pragma once
// A loopback HTTP proxy with Basic authentication that records what it
// receives: the stand-in for the service's gateway in tests and demos. It
// reaches every target host, whatever its name, on 127.0.0.1, and leaves
// from an address of the country that the user name asks for.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::testing {

// The loopback address that the gateway leaves from for a user name with a
// country ("...-country-de-..."): 127, the two letters' ASCII codes, 1
// (127.100.101.1 for de). None without a country.
[[nodiscard]] std::optional<std::string> exitAddressFor(const std::string& username);
// The country whose exit address this is, or none.
[[nodiscard]] std::optional<std::string> countryOfExitAddress(const std::string& address);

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
