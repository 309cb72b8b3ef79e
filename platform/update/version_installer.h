#pragma once
// Puts a package's version in place in an installation root and makes it the
// current one, so that a crash at any moment leaves the old or the new
// version current, each complete.

#include "platform/update/package_archive.h"

#include <filesystem>

namespace korvane::update {

// Applies an update package to an installation: under the installation's
// update lock, the file must be the expected one (checked on the descriptor
// it is extracted from), the package's id must match the installed one and
// its version must be newer. Throws UpdateError; the installation is then
// unchanged.
void applyPackage(const std::filesystem::path& rootDir, const std::filesystem::path& packagePath,
                  const ExpectedPackage& expected);

// Extracts the archive into a temporary folder beside the versions, flushes
// it, renames it to its version folder and switches "current" to it. A
// failed extraction removes its temporary folder.
void placeVersion(const std::filesystem::path& rootDir, const PackageArchive& archive);

// The installed manifest of the current version.
[[nodiscard]] InstalledManifest currentManifest(const std::filesystem::path& rootDir);

} // namespace korvane::update
