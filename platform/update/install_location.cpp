/*
 * Works out an installation's paths from the executable's own path and accepts them only if the
 * expected files and folders are on disk. Callers can pass the result of runningExecutable() to
 * locateInstallation().
 */
#include "platform/update/install_location.h"

#include "platform/update/update_error.h"

#include <cerrno>
#include <string>

#include <sys/stat.h>

namespace korvane::update {
namespace {

// Uses lstat, so a link is not taken for the file or folder it points to.
bool isKind(const std::filesystem::path& path, mode_t kind) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

} // namespace

InstallLocation locateInstallation(const std::filesystem::path& executable) {
    // For /opt/demo/app-1.2/demo the version folder is /opt/demo/app-1.2 and the root is
    // /opt/demo.
    const std::filesystem::path versionDir = executable.lexically_normal().parent_path();
    const std::filesystem::path root = versionDir.parent_path();
    const std::string versionName = versionDir.filename().string();
    InstallLocation location;
    location.rootDir = root;
    location.updaterPath = root / updaterProgramName;
    location.packagesDir = root / packagesDirName;
    location.manifestPath = versionDir / manifestFileName;
    location.currentVersionDir = versionDir;
    // The name must be longer than its prefix, so a bare "app-" is refused.
    if (!executable.is_absolute() || versionName.size() <= std::string(versionDirPrefix).size() ||
        versionName.rfind(versionDirPrefix, 0) != 0 || !isKind(location.updaterPath, S_IFREG) ||
        !isKind(location.packagesDir, S_IFDIR) || !isKind(versionDir, S_IFDIR)) {
        throw UpdateError("The program is not running from an installation");
    }
    struct stat st {};
    // Only presence counts: a marker of any kind will do.
    location.portable = ::lstat((root / portableMarkerName).c_str(), &st) == 0;
    return location;
}

std::filesystem::path runningExecutable() {
    std::error_code ec;
    // The system reports the path with links resolved, so a start through the "current" link still
    // yields the app- folder.
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        throwSystemError("Cannot read the program's own path", ec.value());
    }
    return path;
}

std::filesystem::path bundleManifestPath(const std::filesystem::path& rootDir) {
    return rootDir / "Contents" / "Resources" / manifestFileName;
}

std::filesystem::path versionDirName(const std::string& version) {
    return versionDirPrefix + version;
}

} // namespace korvane::update
