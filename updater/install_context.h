#pragma once
// The installation the running program belongs to, as the update framework
// locates it, with the library's own staging folder in place of the
// framework's packages folder.

#include "platform/update/install_location.h"
#include "updater/result.h"

#include <filesystem>

namespace korvane::updater {

inline constexpr const char* stagingDirName = "korvane-verified-v1";
inline constexpr const char* installLockName = "korvane-install.lock";
inline constexpr const char* bootstrapEmptyDirName = "bootstrap-empty";
inline constexpr const char* authenticatedSourceDirName = "authenticated-source";

struct InstallContext final {
    std::filesystem::path rootDir;
    std::filesystem::path updaterPath;
    std::filesystem::path packagesDir; // the staging folder
    std::filesystem::path manifestPath;
    std::filesystem::path currentVersionDir;
    bool portable = false;

    // The record handed back to the framework as its locator.
    [[nodiscard]] update::InstallLocation asLocator() const;
};

// Locates the installation of the executable, chooses the manifest and
// creates or checks the staging folder.
[[nodiscard]] Result<InstallContext> resolveInstallContext(const std::filesystem::path& executable);

// Accepts an existing folder that is not a link, or creates a missing one
// with its parents; anything else is "Unsafe staging directory".
[[nodiscard]] Status ensureSafeDirectory(const std::filesystem::path& path);

// The system's text for an errno value, as a library error.
[[nodiscard]] Error systemError(const std::error_code& ec);

} // namespace korvane::updater
