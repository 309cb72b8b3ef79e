#pragma once
// Puts a package's version in place in an installation root and makes it the
// current one, so that a crash at any moment leaves the old or the new
// version current, each complete.

#include "platform/update/package_archive.h"
#include "platform/update/safe_files.h"

#include <filesystem>

namespace korvane::update {

// Applies an update package to an installation: under the installation's
// update lock, and once what earlier runs left is gone (as cleanInstallation
// removes it), the file must be the expected one (checked on the descriptor
// it is extracted from), the package's id must match the installed one and
// its version must be newer. Throws UpdateError; the current version is then
// unchanged.
void applyPackage(const std::filesystem::path& rootDir, const std::filesystem::path& packagePath,
                  const ExpectedPackage& expected);

// Extracts the archive into a temporary folder beside the versions, flushes
// it, renames it to its version folder (whatever stood under that name goes)
// and switches "current" to it. Every failure before the rename removes the
// temporary folder.
void placeVersion(const std::filesystem::path& rootDir, const PackageArchive& archive);

// Removes what interrupted runs left and every version folder but the one
// "current" names, the running one and those a program runs from, unless a
// run holds the installation's update lock. Never throws.
void cleanInstallation(const std::filesystem::path& rootDir, const std::filesystem::path& running);

// Marks the version folder as one a program runs from, for as long as the
// handle stays open: a shared lock on its "running.lock", which clean-ups
// must take exclusively before they remove the folder. A killed program lets
// go of it with its descriptors. An invalid handle when it cannot be had (a
// folder nobody can write to, which nobody removes either).
[[nodiscard]] FileHandle holdVersionFolder(const std::filesystem::path& versionDir);

// The installed manifest of the current version.
[[nodiscard]] InstalledManifest currentManifest(const std::filesystem::path& rootDir);

} // namespace korvane::update
