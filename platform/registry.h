#pragma once
// The per-user registry of this platform: one file standing in for
// HKEY_CURRENT_USER, shared by the reg stand-in and by in-process readers
// (the runner's theme value).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane::platform {

enum class RegistryType { sz, expandSz, dword, qword };

// "REG_SZ" and so on; none for a type the file does not hold.
[[nodiscard]] std::optional<RegistryType> registryTypeFromName(std::string_view name);
[[nodiscard]] std::string_view registryTypeName(RegistryType type);

struct RegistryValue {
    // As stored, which a query may spell in other case; set() ignores it.
    std::string name;
    RegistryType type = RegistryType::sz;
    std::string text;         // REG_SZ, REG_EXPAND_SZ
    std::uint64_t number = 0; // REG_DWORD, REG_QWORD

    // The data as reg query prints it: text as is, numbers as "0x" and lower-case hex.
    [[nodiscard]] std::string printed() const;
};

// The registry file with keys and value names matched without regard to
// ASCII case, as Windows does. Key paths are below HKEY_CURRENT_USER, such as
// "Software\Microsoft\Windows\CurrentVersion\Internet Settings".
// Failures to read or write throw; a damaged file throws RegistryFileDamaged.
class RegistryFile final {
public:
    explicit RegistryFile(std::filesystem::path path);

    // $KORVANE_REGISTRY_FILE, else "korvane-platform/registry.json" in the
    // XDG data home.
    [[nodiscard]] static std::filesystem::path defaultPath();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    [[nodiscard]] std::optional<RegistryValue> query(std::string_view key, std::string_view name) const;
    // The value's stored name; the key is created when missing.
    void set(std::string_view key, std::string_view name, const RegistryValue& value) const;
    // False when the value did not exist.
    bool remove(std::string_view key, std::string_view name) const;

private:
    std::filesystem::path path_;
};

class RegistryFileDamaged final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A REG_DWORD of the current user's registry, or none when it is missing, has
// another type or cannot be read.
[[nodiscard]] std::optional<std::uint32_t> readRegistryDword(std::string_view key, std::string_view name);

} // namespace korvane::platform
