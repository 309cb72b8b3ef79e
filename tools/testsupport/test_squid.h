#pragma once
// A squid forward proxy on a loopback port with a generated configuration,
// optionally with Basic authentication for one user; stopped with the object.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace korvane::testing {

class TestSquid final {
public:
    struct Login {
        std::string username;
        std::string password;
    };

    // Starts squid and waits until it accepts connections; throws
    // std::runtime_error when it does not come up. Host names in hosts (a
    // hosts-file text) resolve as written there.
    explicit TestSquid(std::optional<Login> login = std::nullopt, const std::string& hosts = {});
    ~TestSquid();
    TestSquid(const TestSquid&) = delete;
    TestSquid& operator=(const TestSquid&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // The squid process itself (it runs without daemonising).
    [[nodiscard]] int pid() const { return pid_; }
    // Access log lines read "user method url status".
    [[nodiscard]] std::string accessLog() const;
    [[nodiscard]] bool waitForLog(const std::string& text, std::chrono::milliseconds timeout) const;

private:
    void shutdown();

    std::filesystem::path dir_;
    int port_ = 0;
    int pid_ = -1;
};

} // namespace korvane::testing
