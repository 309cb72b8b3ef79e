#pragma once
// A loopback HTTP proxy with Basic authentication that records what it
// receives: the stand-in for the service's gateway in tests and demos. It
// reaches every target host, whatever its name, on 127.0.0.1, and leaves
// from an address of the country that the user name stands for.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::testing {

// The loopback address that the gateway leaves from for a country: 127, the
// two letters' ASCII codes, 1 (127.100.101.1 for de).
[[nodiscard]] std::string exitAddressOf(const std::string& country);
// The country whose exit address this is, or none.
[[nodiscard]] std::optional<std::string> countryOfExitAddress(const std::string& address);

// The countries of user names that carry no "-country-xx-" key. A user name
// the gateway cannot place leaves from 127.0.0.1, which has no country.
struct GatewayExits {
    // User names that stand for one address (ISP addresses), to its country.
    std::map<std::string, std::string> addressCountries;
    // Base user names of residential plans: without a country key (a random
    // location) they leave from one of randomCountries, picked once for each
    // session ("-sid-<id>", else the whole user name).
    std::vector<std::string> residentialBases;
    std::vector<std::string> randomCountries;
};

class TestGateway final {
public:
    // Accepts any user name that comes with this password, so residential
    // user names with targeting keys pass as well.
    explicit TestGateway(std::string password);
    ~TestGateway();
    TestGateway(const TestGateway&) = delete;
    TestGateway& operator=(const TestGateway&) = delete;

    [[nodiscard]] int port() const;

    // Where the user names without a country key leave from (at first: none
    // of them has a country).
    void setExits(GatewayExits exits);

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
