/*
 * Lays out a new installation in a fixed order: checks on the target, the packages folder, the
 * updater program, then the version taken from the opened archive. A throw part way leaves what
 * was already created in place.
 */
#include "tools/package/fresh_install.h"

#include "platform/update/install_location.h"
#include "platform/update/package_archive.h"
#include "platform/update/safe_files.h"
#include "platform/update/update_error.h"
#include "platform/update/version_installer.h"

#include <sys/stat.h>

namespace korvane::packaging {

void installFresh(const std::filesystem::path& packagePath, const std::filesystem::path& rootDir,
                  const std::filesystem::path& updaterProgram) {
    using update::UpdateError;
    // If opening throws, nothing has been created on disk yet.
    const update::PackageArchive archive = update::PackageArchive::open(packagePath);
    std::error_code ec;
    // is_empty returns false on an error, so a folder that cannot be read is refused as well.
    if (std::filesystem::exists(rootDir, ec) && !std::filesystem::is_empty(rootDir, ec)) {
        throw UpdateError("The installation folder is not empty: " + rootDir.string());
    }
    std::filesystem::create_directories(rootDir / update::packagesDirName, ec);
    if (ec) {
        throw UpdateError("Cannot create " + rootDir.string() + ": " + ec.message());
    }
    update::FileHandle updater = update::openRegularForReading(updaterProgram, ec);
    // A failed open skips the copy and leaves ec set, so the check below reports either failure.
    if (!ec) {
        update::copyFileReplacing(updater.get(), rootDir / update::updaterProgramName, ec);
    }
    if (ec || ::chmod((rootDir / update::updaterProgramName).c_str(), 0755) != 0) {
        throw UpdateError("Cannot copy the updater program " + updaterProgram.string());
    }
    update::placeVersion(std::filesystem::absolute(rootDir), archive);
}

} // namespace korvane::packaging
