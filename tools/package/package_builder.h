#pragma once
// Builds an update package "<id>-<version>-full.nupkg" from a build tree:
// a zip holding the tree's files and folders with the manifest at its root.

#include <filesystem>
#include <string>

namespace korvane::packaging {

// Writes the package into outputDir and returns its path. Throws
// update::UpdateError for an invalid id or version, or a tree holding
// anything but plain files and folders.
std::filesystem::path buildPackage(const std::string& packageId, const std::string& version,
                                   const std::filesystem::path& buildTree, const std::filesystem::path& outputDir);

} // namespace korvane::packaging
