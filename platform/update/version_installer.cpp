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

// Clears the way for a version folder. A folder is renamed out of the way
// first, so a crash while deleting never leaves a half-deleted folder under a
// version's name; a file or a link is not a version and is just unlinked
// (a link, never what it names).
void removeInTheWay(const std::filesystem::path& rootDir, const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return;
        }
        throwSystemError("Cannot read " + path.string(), errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        if (::unlink(path.c_str()) != 0) {
            throwSystemError("Cannot remove " + path.string(), errno);
        }
        return;
    }
    const std::filesystem::path aside = makeTempDir(rootDir, removingPrefix);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        const int error = errno;
        ::rmdir(aside.c_str());
        throwSystemError("Cannot remove " + path.string(), error);
    }
    std::error_code ec;
    std::filesystem::remove_all(aside, ec);
}

std::filesystem::path currentTarget(const std::filesystem::path& rootDir) {
    std::error_code ec;
    return std::filesystem::read_symlink(rootDir / currentLinkName, ec);
}

// A version folder may go once no program runs from it: its in-use lock,
// taken exclusively, is kept until the folder is gone, so a program starting
// from it meanwhile cannot claim it. Folders whose lock cannot be had stay.
bool mayRemoveVersion(const std::filesystem::path& path, std::vector<FileHandle>& held) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return true; // a file or link under a version's name runs nothing
    }
    std::error_code ec;
    FileHandle lock = openLockFile(path / inUseLockName, ec);
    if (ec || !tryLockWholeFile(lock.get(), ec)) {
        return false;
    }
    held.push_back(std::move(lock));
    return true;
}

// Leftovers of an interrupted run, and every entry named as a version
// except the folder "current" names, the one kept and those in use.
// Versions are left alone while "current" names no version folder that
// exists: then nothing tells which one is whole.
void cleanUp(const std::filesystem::path& rootDir, const std::filesystem::path& kept = {}) {
    const std::filesystem::path current = currentTarget(rootDir);
    struct stat info {};
    const bool currentKnown = !current.empty() && current == current.filename() &&
                              current.string().rfind(versionDirPrefix, 0) == 0 &&
                              ::lstat((rootDir / current).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    std::error_code ec;
    std::vector<std::filesystem::path> doomed;
    std::vector<FileHandle> held;
    for (const auto& entry : std::filesystem::directory_iterator(rootDir, ec)) {
        const std::string name = entry.path().filename().string();
        const bool leftover = name.rfind(incomingPrefix, 0) == 0 || name.rfind(removingPrefix, 0) == 0 ||
                              name.rfind(std::string(".") + currentLinkName + ".tmp-", 0) == 0;
        const bool oldVersion = currentKnown && name.rfind(versionDirPrefix, 0) == 0 && name != current.string() &&
                                name != kept.filename().string();
        if (leftover || (oldVersion && mayRemoveVersion(entry.path(), held))) {
            doomed.push_back(entry.path());
        }
    }
    for (const auto& path : doomed) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

} // namespace

FileHandle holdVersionFolder(const std::filesystem::path& versionDir) {
    std::error_code ec;
    FileHandle lock = openLockFile(versionDir / inUseLockName, ec);
    if (ec || !tryLockWholeFile(lock.get(), ec, platform::LockMode::shared)) {
        return {};
    }
    return lock;
}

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
        if (currentTarget(rootDir) == versionName) {
            throw UpdateError("The version is already current: " + version);
        }
        removeInTheWay(rootDir, versionDir);
        if (::rename(incoming.c_str(), versionDir.c_str()) != 0) {
            throwSystemError("Cannot put the version folder in place", errno);
        }
    } catch (...) {
        // A whole extracted copy, or a full disk, must not stay until the next run.
        std::error_code ignored;
        std::filesystem::remove_all(incoming, ignored);
        throw;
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
    // An earlier run killed between the switch and its clean-up left the old
    // version behind, and this run may be refused below.
    cleanUp(rootDir);

    const InstalledManifest installed = currentManifest(rootDir);
    const PackageArchive archive = PackageArchive::openVerified(packagePath, expected);
    if (archive.manifest().packageId != installed.packageId) {
        throw UpdateError("The package is for another program: " + archive.manifest().packageId);
    }
    if (!(archive.manifest().version > installed.version)) {
        throw UpdateError("The package is not newer than the installed version");
    }
    placeVersion(rootDir, archive);
    cleanUp(rootDir);
}

void cleanInstallation(const std::filesystem::path& rootDir, const std::filesystem::path& running) {
    std::error_code ec;
    FileHandle lock = openLockFile(rootDir / lockName, ec);
    // A run that holds the lock cleans up itself.
    if (ec || !tryLockWholeFile(lock.get(), ec)) {
        return;
    }
    cleanUp(rootDir, running);
}

} // namespace korvane::update
