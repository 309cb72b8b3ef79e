#pragma once
// The secure store: a few text entries in one file sealed with the user's
// data protection; the plain text never touches the disk.

#include "platform/secure_protection.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace korvane::platform {

// A file that does not open with the user's protection reads as empty and is
// renamed aside by the next write. Failures throw, with texts that never
// carry an entry's value.
class SecureStore final {
public:
    SecureStore(std::filesystem::path file, std::unique_ptr<DataProtection> protection);

    static constexpr const char* fileName = "secure_storage.dat";

    // fileName in the application-support folder.
    [[nodiscard]] static std::filesystem::path defaultFile();

    [[nodiscard]] std::optional<std::string> read(const std::string& key) const;
    void write(const std::string& key, const std::string& value) const;
    void remove(const std::string& key) const;

private:
    std::filesystem::path file_;
    std::unique_ptr<DataProtection> protection_;
};

} // namespace korvane::platform
