#pragma once
// Real installations for tests, made with the packaging tools: a stand-in
// program (the real one, which loads the library, or a dummy file) installed
// under an id and a version.

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvane::updater::testing {

inline constexpr const char* testPackageId = "Korvane.Test";
inline constexpr const char* programName = "korvane_updater_test_app";
// What the tests' package files hold, and the digest of an empty file.
inline const std::string packageContent = "package bytes";
inline const std::string emptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct TestInstallation {
    std::filesystem::path root;
    // The program inside its version folder, as the system reports it.
    std::filesystem::path executable;
    // The program through the "current" link, as a user starts it.
    [[nodiscard]] std::filesystem::path launcher() const;
    [[nodiscard]] std::filesystem::path staging() const;
};

// A build tree in dir: the stand-in program with the library when real,
// otherwise a dummy file of that name; plus paddingBytes of random data.
void makeBuildTree(const std::filesystem::path& dir, bool real, std::size_t paddingBytes = 0);

// "<id>-<version>-full.nupkg" in outDir, built from a fresh build tree.
[[nodiscard]] std::filesystem::path makePackage(const std::filesystem::path& outDir, const std::string& version,
                                                bool real = true, std::size_t paddingBytes = 0,
                                                const std::string& packageId = testPackageId);

// A fresh installation at base/"install" of the given version.
[[nodiscard]] TestInstallation makeInstallation(const std::filesystem::path& base, const std::string& version = "1.2.0",
                                                bool real = false);

[[nodiscard]] std::string fileSha256(const std::filesystem::path& path);
[[nodiscard]] std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

[[nodiscard]] std::filesystem::path updaterProgram();
[[nodiscard]] std::filesystem::path libraryPath();

} // namespace korvane::updater::testing
