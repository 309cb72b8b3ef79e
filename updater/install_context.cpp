/*
 * Turns an executable's path into the context that the install steps work on: the framework
 * locates the installation, then the manifest is chosen and the packages folder is narrowed to a
 * subfolder of it. That subfolder is checked or created before a context is returned, so resolving
 * has an effect on disk. asLocator hands the same paths back, which makes the framework stage in
 * the subfolder as well.
 */
#include "updater/install_context.h"

#include "platform/update/safe_files.h"
#include "platform/update/update_error.h"

#include <sys/stat.h>

namespace korvane::updater {

update::InstallLocation InstallContext::asLocator() const {
    return update::InstallLocation{rootDir, updaterPath, packagesDir, manifestPath, currentVersionDir, portable};
}

Error systemError(const std::error_code& ec) {
    return Error{ec.message()};
}

Result<InstallContext> resolveInstallContext(const std::filesystem::path& executable) {
    update::InstallLocation location;
    try {
        location = update::locateInstallation(executable);
    } catch (const update::UpdateError& e) {
        return Error{e.what()};
    }
    InstallContext context{location.rootDir,      location.updaterPath,       location.packagesDir,
                           location.manifestPath, location.currentVersionDir, location.portable};
    struct stat st {};
    const std::filesystem::path versionManifest = location.currentVersionDir / update::manifestFileName;
    // A version folder whose manifest cannot be reached by stat, for whatever reason, gets the
    // bundle path; that path is not checked here.
    context.manifestPath =
        ::stat(versionManifest.c_str(), &st) == 0 ? versionManifest : update::bundleManifestPath(location.rootDir);
    context.packagesDir = location.packagesDir / stagingDirName;
    if (Status staging = ensureSafeDirectory(context.packagesDir); !staging.ok()) {
        return staging.error();
    }
    return context;
}

Status ensureSafeDirectory(const std::filesystem::path& path) {
    std::error_code ec;
    // The name itself is examined, so a link to a folder is refused too. No status at all falls
    // through to creation, which reports any real obstacle.
    if (const auto st = update::linkStatus(path, ec)) {
        if (!S_ISDIR(st->st_mode)) {
            return Error{"Unsafe staging directory"};
        }
        return {};
    }
    std::filesystem::create_directories(path, ec);
    if (ec) {
        return systemError(ec);
    }
    // Whatever won a race to the name must be a real folder as well.
    const auto created = update::linkStatus(path, ec);
    if (!created || !S_ISDIR(created->st_mode)) {
        return Error{"Unsafe staging directory"};
    }
    return {};
}

} // namespace korvane::updater
