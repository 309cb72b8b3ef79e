/*
 * Checks a package file against its expected length and digest, then carries it through to a
 * scheduled update. The installing path reads the installed manifest, copies the package into a
 * private source folder, describes it in a one-entry feed and lets the framework find and fetch it
 * from there. The bytes are verified again after each copy, because a check holds only for the
 * file it was made on. Failures come back as values, and the first one ends the sequence, so the
 * hand-off is reached only when every earlier step has passed.
 */
#include "updater/package_verification.h"

#include "platform/update/installed_manifest.h"
#include "platform/update/package_archive.h"
#include "platform/update/safe_files.h"
#include "platform/update/update_error.h"
#include "platform/update/update_manager.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane::updater {
namespace {

constexpr const char* invalidLengthOrPath = "Invalid package length or path";

// The id becomes part of a file name, so path separators and spaces must not get through.
bool allowedIdChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// Digits and dots leave no room for a pre-release or build suffix: "1.3.0" passes, "1.3.0-beta"
// and "1.3.0+5" do not.
bool allowedVersionChar(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

template <class Allowed>
bool onlyAllowed(const std::string& text, Allowed allowed) {
    // Bytes of a multi-byte UTF-8 character are never allowed, so any
    // non-ASCII character fails as a whole.
    for (char c : text) {
        if (!allowed(c)) {
            return false;
        }
    }
    // Empty text gets here as well, since it holds no character to refuse.
    return true;
}

// Follows links, so a dangling link counts as absent.
bool nameResolves(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Runs one framework step, turning its failure into an error value.
template <class Step>
Status frameworkStep(Step&& step) {
    // Just the framework's own error type becomes a value; other exceptions pass through to the
    // caller.
    try {
        step();
        return {};
    } catch (const update::UpdateError& e) {
        return Error{e.what()};
    }
}

} // namespace

// For example "Korvane.Test" and "1.2.0" give "Korvane.Test-1.2.0-full.nupkg". The source copy,
// the feed entry and the staged file share this name, so they must change together.
std::string packageFileName(const std::string& packageId, const std::string& displayVersion) {
    return packageId + "-" + displayVersion + "-full.nupkg";
}

std::string localFeedText(const std::string& packageId, const std::string& displayVersion, std::uint64_t byteLength,
                          const std::string& sha256) {
    // nlohmann::json keeps object members in byte order of their keys.
    const nlohmann::json asset{
        {"FileName", packageFileName(packageId, displayVersion)},
        {"NotesHtml", ""},
        {"NotesMarkdown", ""},
        {"PackageId", packageId},
        {"SHA1", ""},
        {"SHA256", sha256},
        {"Size", byteLength},
        {"Type", "Full"},
        {"Version", displayVersion},
    };
    return nlohmann::json{{"Assets", nlohmann::json::array({asset})}}.dump();
}

Status verifyPackageFile(const std::filesystem::path& path, std::uint64_t byteLength, const std::string& sha256) {
    std::error_code ec;
    const auto before = update::linkStatus(path, ec);
    if (!before) {
        return systemError(ec);
    }
    // Only regular files: a link, a folder, a FIFO or a device is refused
    // before anything opens it.
    if (!S_ISREG(before->st_mode) || static_cast<std::uint64_t>(before->st_size) != byteLength) {
        return Error{invalidLengthOrPath};
    }
    // The open can still meet something other than the file just examined. Two of its error codes
    // are reported as a bad path; the rest keep the system's text.
    update::FileHandle file = update::openRegularForReading(path, ec);
    if (!file.valid()) {
        return ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::invalid_argument
                   ? Error{invalidLengthOrPath}
                   : systemError(ec);
    }
    // The name may have been swapped between the check and the open.
    struct stat opened {};
    // Device and inode together identify a file, so a different file put under the name is refused
    // even when its length is the same. The length is compared again because the same file may
    // have grown or shrunk.
    if (::fstat(file.get(), &opened) != 0 || opened.st_dev != before->st_dev || opened.st_ino != before->st_ino ||
        static_cast<std::uint64_t>(opened.st_size) != byteLength) {
        return Error{invalidLengthOrPath};
    }
    // Hashes through the open descriptor, not the name, so the digest belongs to the file whose
    // identity was just compared.
    const std::string digest = update::sha256Hex(file.get(), ec);
    if (ec) {
        return systemError(ec);
    }
    // An exact text comparison: an upper-case digest does not match.
    if (digest != sha256) {
        return Error{"Invalid package checksum"};
    }
    return {};
}

Status installVerifiedPackage(const InstallContext& context, const std::filesystem::path& path,
                              const std::string& displayVersion, std::uint64_t byteLength, const std::string& sha256,
                              const std::optional<std::string>& restartProgram) {
    std::optional<update::InstalledManifest> installed;
    if (Status read = frameworkStep([&] { installed = update::InstalledManifest::read(context.manifestPath); });
        !read.ok()) {
        return read;
    }
    const std::string& packageId = installed->packageId;
    // Must stay ahead of the first use of either text in a path, and ahead of creating the source
    // folder.
    if (!onlyAllowed(packageId, allowedIdChar) || !onlyAllowed(displayVersion, allowedVersionChar)) {
        return Error{"Unsafe package identity"};
    }
    const std::filesystem::path sourceDir = context.packagesDir / authenticatedSourceDirName;
    if (Status folder = ensureSafeDirectory(sourceDir); !folder.ok()) {
        return folder;
    }
    const std::string name = packageFileName(packageId, displayVersion);
    const std::filesystem::path copy = sourceDir / name;
    // Removes an earlier copy, or a link that resolves. A dangling link reads as absent here and
    // is left for the replacing copy below.
    if (nameResolves(copy) && ::unlink(copy.c_str()) != 0) {
        return systemError({errno, std::generic_category()});
    }
    // The copy goes to a fresh file renamed over the name: a link left under
    // the name is replaced, never written through.
    std::error_code ec;
    {
        update::FileHandle source = update::openRegularForReading(path, ec);
        if (!ec) {
            update::copyFileReplacing(source.get(), copy, ec);
        }
        if (ec) {
            return systemError(ec);
        }
    }
    // Checks the copy rather than the caller's file, which could change while it is being read.
    // From here on the caller's path is not used.
    if (Status copied = verifyPackageFile(copy, byteLength, sha256); !copied.ok()) {
        return copied;
    }
    // Written after the copy has passed, so the feed describes bytes that were verified.
    update::writeFileReplacing(sourceDir / localFeedName, localFeedText(packageId, displayVersion, byteLength, sha256),
                               ec);
    if (ec) {
        return systemError(ec);
    }
    const std::filesystem::path staged = context.packagesDir / name;
    // A file already staged under this name must be the same package; a mismatch ends the install
    // and leaves that file where it is.
    if (nameResolves(staged)) {
        if (Status leftover = verifyPackageFile(staged, byteLength, sha256); !leftover.ok()) {
            return leftover;
        }
    }

    update::UpdateOptions options;
    // The same word is the middle part of localFeedName, so the two belong together.
    options.explicitChannel = "stable";
    options.allowVersionDowngrade = false;
    options.maximumDeltasBeforeFallback = -1;
    const update::UpdateManager manager(update::LocalFolderSource{sourceDir}, options, context.asLocator());
    std::optional<update::UpdateInfo> found;
    if (Status check = frameworkStep([&] { found = manager.checkForUpdates(); }); !check.ok()) {
        return check;
    }
    // Finding nothing is not a framework failure. It is the usual outcome when the release equals
    // the installed version, and by then the copy and the feed have been written.
    if (!found) {
        return Error{"No strictly newer package"};
    }
    if (Status fetched = frameworkStep([&] { (void)manager.downloadUpdate(*found); }); !fetched.ok()) {
        return fetched;
    }
    // The framework made this file, so it gets the same check as the first copy before it is
    // opened.
    if (Status fetchedOk = verifyPackageFile(staged, byteLength, sha256); !fetchedOk.ok()) {
        return fetchedOk;
    }
    // Success means the updater will apply this package: it must open within
    // the limits and its manifest must name this program and exactly the
    // release's version, newer than the installed one.
    std::optional<update::InstalledManifest> shipped;
    if (Status opened = frameworkStep([&] {
            shipped = update::PackageArchive::openVerified(staged, {byteLength, sha256}).manifest();
        });
        !opened.ok()) {
        return opened;
    }
    // The feed was built from the caller's version, so it cannot show what the package holds. With
    // release 1.3.0, a package whose manifest says 9.9.9 is newer than 1.2.0 but still fails the
    // text comparison.
    if (shipped->packageId != packageId || shipped->version.toString() != displayVersion ||
        !(shipped->version > installed->version)) {
        return Error{"The package is not the release"};
    }
    // The last step and the one that schedules anything: each earlier return leaves the update
    // unscheduled.
    return frameworkStep([&] { manager.waitExitThenApplyUpdate(*found, restartProgram); });
}

} // namespace korvane::updater
