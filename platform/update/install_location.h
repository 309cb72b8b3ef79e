#pragma once
// Where an installed program lives: the installation's folders as the
// locator finds them from the program's executable, and the layout's names.
//
// Layout of an installation root:
//   update              the updater program
//   packages/           downloaded packages
//   current -> app-X    link naming the current version folder
//   app-X/              one version: the program's files and app.nuspec, and
//                       running.lock, held shared by every program running
//                       from the folder
//   .portable           present for a portable installation

#include <filesystem>

namespace korvane::update {

inline constexpr const char* updaterProgramName = "update";
inline constexpr const char* packagesDirName = "packages";
inline constexpr const char* currentLinkName = "current";
inline constexpr const char* versionDirPrefix = "app-";
inline constexpr const char* manifestFileName = "app.nuspec";
inline constexpr const char* portableMarkerName = ".portable";
inline constexpr const char* inUseLockName = "running.lock";

struct InstallLocation final {
    std::filesystem::path rootDir;
    std::filesystem::path updaterPath;
    std::filesystem::path packagesDir;
    std::filesystem::path manifestPath;
    std::filesystem::path currentVersionDir;
    bool portable = false;
};

// The installation that holds the executable; throws UpdateError when the
// executable does not lie in a version folder of an installation.
[[nodiscard]] InstallLocation locateInstallation(const std::filesystem::path& executable);

// The running program's own executable, as the system reports it.
[[nodiscard]] std::filesystem::path runningExecutable();

// The manifest's place in the application-bundle layout under a root.
[[nodiscard]] std::filesystem::path bundleManifestPath(const std::filesystem::path& rootDir);

// The version folder's name for a version text.
[[nodiscard]] std::filesystem::path versionDirName(const std::string& version);

} // namespace korvane::update
