#pragma once
// The user's own proxy values in a test's registry stand-in, and the check
// that Korvane has put them back exactly (ProxyOverride never existed).

#include "app/state/testing/controller_road.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace korvane::testing {

class UserProxyValues final {
public:
    // Writes the values a user had before Korvane ran.
    explicit UserProxyValues(std::filesystem::path file) : registry_(std::move(file)) {
        registry_.set(internetSettings, "ProxyServer", {"", platform::RegistryType::sz, "proxy.corp:3128", 0});
        registry_.set(internetSettings, "ProxyEnable", {"", platform::RegistryType::dword, "", 0});
    }

    [[nodiscard]] const platform::RegistryFile& registry() const { return registry_; }
    [[nodiscard]] std::optional<std::string> value(const std::string& name) const {
        const auto found = registry_.query(internetSettings, name);
        return found ? std::optional(found->printed()) : std::nullopt;
    }
    void expectRestored() const {
        EXPECT_EQ(value("ProxyServer"), "proxy.corp:3128");
        EXPECT_EQ(value("ProxyEnable"), "0x0");
        EXPECT_EQ(value("ProxyOverride"), std::nullopt);
    }

private:
    platform::RegistryFile registry_;
};

} // namespace korvane::testing
