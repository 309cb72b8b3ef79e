#include "platform/update/version_installer.h"

#include "platform/update/install_location.h"
#include "platform/update/safe_files.h"
#include "platform/update/update_error.h"

#include <cerrno>
#include <string>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::update {
namespace {

constexpr const char* incomingPrefix = ".incoming-";
constexpr const char* removingPrefix = ".removing-";
constexpr const char* lockName = "update.lock";

void syncOrThrow(const std::filesystem::path& dir) {
    std::error_code ec;
    syncDirectory(dir, ec);
    if (ec) {
        throwSystemError("Cannot flush " + dir.string(), ec.value());
    }
}

std::filesystem::path makeTempDir(const std::filesystem::path& rootDir, const std::string& prefix) {
    std::string name = (rootDir / (prefix + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) {
        throwSystemError("Cannot create a folder in " + rootDir.string(), errno);
    }
    return name;
}

// Renames a folder out of the way first, so a crash while deleting never
// leaves a half-deleted folder under a version's name.
void removeFolder(const std::filesystem::path& rootDir, const std::filesystem::path& folder) {
    const std::filesystem::path aside = makeTempDir(rootDir, removingPrefix);
    if (::rename(folder.c_str(), aside.c_str()) != 0) {
        const int error = errno;
        ::rmdir(aside.c_str());
        throwSystemError("Cannot remove " + folder.string(), error);
    }
    std::error_code ec;
    std::filesystem::remove_all(aside, ec);
}

std::filesystem::path currentTarget(const std::filesystem::path& rootDir) {
    std::error_code ec;
    return std::filesystem::read_symlink(rootDir / currentLinkName, ec);
}

// Leftovers of an interrupted run, and versions that are no longer current.
void cleanUp(const std::filesystem::path& rootDir, bool oldVersions) {
    const std::filesystem::path current = currentTarget(rootDir);
    std::error_code ec;
    std::vector<std::filesystem::path> doomed;
    for (const auto& entry : std::filesystem::directory_iterator(rootDir, ec)) {
        const std::string name = entry.path().filename().string();
        const bool leftover = name.rfind(incomingPrefix, 0) == 0 || name.rfind(removingPrefix, 0) == 0 ||
                              name.rfind(std::string(".") + currentLinkName + ".tmp-", 0) == 0;
        const bool oldVersion = oldVersions && name.rfind(versionDirPrefix, 0) == 0 && name != current.string();
        if (leftover || oldVersion) {
            doomed.push_back(entry.path());
        }
    }
    for (const auto& path : doomed) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

} // namespace

InstalledManifest currentManifest(const std::filesystem::path& rootDir) {
    return InstalledManifest::read(rootDir / currentLinkName / manifestFileName);
}

void placeVersion(const std::filesystem::path& rootDir, const PackageArchive& archive) {
    const std::string version = archive.manifest().version.toString();
    const std::filesystem::path versionName = versionDirName(version);
    const std::filesystem::path versionDir = rootDir / versionName;

    const std::filesystem::path incoming = makeTempDir(rootDir, incomingPrefix);
    try {
        ::chmod(incoming.c_str(), 0755);
        archive.extractTo(incoming);
        syncOrThrow(rootDir);
    } catch (...) {
        // A full disk must not stay full until the next run.
        std::error_code ignored;
        std::filesystem::remove_all(incoming, ignored);
        throw;
    }

    std::error_code ec;
    if (std::filesystem::symlink_status(versionDir, ec).type() != std::filesystem::file_type::not_found) {
        if (currentTarget(rootDir) == versionName) {
            throw UpdateError("The version is already current: " + version);
        }
        removeFolder(rootDir, versionDir);
    }
    if (::rename(incoming.c_str(), versionDir.c_str()) != 0) {
        throwSystemError("Cannot put the version folder in place", errno);
    }
    syncOrThrow(rootDir);

    // A new link renamed over the old one: "current" always names a complete
    // version, the old or the new.
    const std::filesystem::path link =
        rootDir / (std::string(".") + currentLinkName + ".tmp-" + std::to_string(::getpid()));
    ::unlink(link.c_str());
    if (::symlink(versionName.c_str(), link.c_str()) != 0) {
        throwSystemError("Cannot make the current-version link", errno);
    }
    if (::rename(link.c_str(), (rootDir / currentLinkName).c_str()) != 0) {
        const int error = errno;
        ::unlink(link.c_str());
        throwSystemError("Cannot switch the current version", error);
    }
    syncOrThrow(rootDir);
}

void applyPackage(const std::filesystem::path& rootDir, const std::filesystem::path& packagePath,
                  const ExpectedPackage& expected) {
    std::error_code ec;
    FileHandle lock = openLockFile(rootDir / lockName, ec);
    if (!ec) {
        lockWholeFile(lock.get(), ec);
    }
    if (ec) {
        throwSystemError("Cannot take the installation's update lock", ec.value());
    }
    cleanUp(rootDir, false);

    const InstalledManifest installed = currentManifest(rootDir);
    const PackageArchive archive = PackageArchive::openVerified(packagePath, expected);
    if (archive.manifest().packageId != installed.packageId) {
        throw UpdateError("The package is for another program: " + archive.manifest().packageId);
    }
    if (!(archive.manifest().version > installed.version)) {
        throw UpdateError("The package is not newer than the installed version");
    }
    placeVersion(rootDir, archive);
    cleanUp(rootDir, true);
}

} // namespace korvane::update
