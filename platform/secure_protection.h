#pragma once
// Per-user data protection behind the secure store: what the system's
// data-protection interface does on Windows, done here with libsodium.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::platform {

class DataProtection {
public:
    virtual ~DataProtection() = default;

    // Sealed bytes that only the current user can open again; throws when
    // the facility is unusable.
    [[nodiscard]] virtual std::string protect(std::string_view plain) = 0;
    // None when the bytes were not sealed by this user's key or were changed.
    [[nodiscard]] virtual std::optional<std::string> unprotect(std::string_view sealed) = 0;
};

// Authenticated encryption (XChaCha20-Poly1305) with a random per-user key
// kept in a file only that user can read, made on first use.
class SodiumDataProtection final : public DataProtection {
public:
    explicit SodiumDataProtection(std::filesystem::path keyFile);

    // "korvane-data-protection/user.key" in the XDG data home.
    [[nodiscard]] static std::filesystem::path defaultKeyFile();

    [[nodiscard]] std::string protect(std::string_view plain) override;
    [[nodiscard]] std::optional<std::string> unprotect(std::string_view sealed) override;

private:
    std::filesystem::path keyFile_;
};

// This platform's facility with its standard key.
[[nodiscard]] std::unique_ptr<DataProtection> userDataProtection();

} // namespace korvane::platform
