#pragma once
// Installs a package as a fresh installation: the layout that the update
// framework's locator recognises, with the updater program beside the
// version folders.

#include <filesystem>

namespace korvane::packaging {

// The root must be missing or an empty folder. Throws update::UpdateError.
void installFresh(const std::filesystem::path& packagePath, const std::filesystem::path& rootDir,
                  const std::filesystem::path& updaterProgram);

} // namespace korvane::packaging
