#pragma once
// Small helpers every test may use: a private temporary folder and the
// locations of the build and the source tree.

#include <filesystem>
#include <string>

namespace korvane::testing {

// A fresh folder removed again with the object.
class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

[[nodiscard]] std::filesystem::path buildDir();
[[nodiscard]] std::filesystem::path sourceDir();
// Holds ca.crt (the test authority), server.crt and server.key (localhost,
// 127.0.0.1, 127.0.0.2 and ::1).
[[nodiscard]] std::filesystem::path testCertsDir();

} // namespace korvane::testing
