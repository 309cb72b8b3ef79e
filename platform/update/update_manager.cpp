/*
 * Picks an update from a release feed, copies its package and hands the installation over to a
 * separate updater process. The UpdateInfo returned by checkForUpdates carries the file name, size
 * and digest through the later steps. downloadUpdate checks the copy against them, and
 * waitExitThenApplyUpdate passes them on to the updater. The hand-off derives the package path
 * again without looking for the file, so the download has to come first. The manager itself
 * remembers nothing between calls except its constructor arguments.
 */
#include "platform/update/update_manager.h"

#include "platform/bounded_json.h"
#include "platform/update/installed_manifest.h"
#include "platform/update/process_identity.h"
#include "platform/update/safe_files.h"
#include "platform/update/update_error.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::update {
namespace {

// 1 << 20 is 1,048,576 bytes; the feed is held in memory as a whole, so its size is bounded before
// parsing.
constexpr std::size_t maxFeedSize = 1 << 20;

std::string readSmallFile(const std::filesystem::path& path) {
    std::error_code ec;
    FileHandle file = openRegularForReading(path, ec);
    if (ec) {
        throw UpdateError("Cannot open the release feed " + path.string());
    }
    auto content = readAtMost(file.get(), maxFeedSize, ec);
    if (ec) {
        throwSystemError("Cannot read the release feed", ec.value());
    }
    // No error but no content either means that the file exceeds the limit.
    if (!content) {
        throw UpdateError("The release feed is too large");
    }
    return std::move(*content);
}

// An entry of another type gives nullopt and is skipped, while a malformed one throws and so
// rejects the whole feed. This happens before the package id is compared, so a broken full entry
// of another program also stops the check.
std::optional<ReleaseAsset> parseAsset(const nlohmann::json& asset) {
    if (!asset.is_object()) {
        throw UpdateError("The release feed holds an entry that is not an object");
    }
    const auto text = [&](const char* key) -> std::string {
        const auto it = asset.find(key);
        if (it == asset.end() || !it->is_string()) {
            throw UpdateError(std::string("A release entry has no text member ") + key);
        }
        return it->get<std::string>();
    };
    if (text("Type") != "Full") {
        return std::nullopt;
    }
    ReleaseAsset parsed;
    parsed.packageId = text("PackageId");
    parsed.fileName = text("FileName");
    parsed.sha256 = text("SHA256");
    const auto version = SemanticVersion::parse(text("Version"));
    const auto size = asset.find("Size");
    // The unsigned test refuses -1 as well as fractions and text. The file name is later joined to
    // the source and packages folders, where a name with ".." or an absolute one would lead out of
    // them.
    if (!version || size == asset.end() || !size->is_number_unsigned() || !isPlainFileName(parsed.fileName) ||
        !isSha256Text(parsed.sha256)) {
        throw UpdateError("A release entry has an invalid version, size, file name or digest");
    }
    parsed.version = *version;
    parsed.size = size->get<std::uint64_t>();
    return parsed;
}

// Download and hand-off both take the path from here, so the updater is pointed at the very file
// that was downloaded.
std::filesystem::path packagePathFor(const InstallLocation& locator, const UpdateInfo& update) {
    return locator.packagesDir / update.target.fileName;
}

} // namespace

UpdateManager::UpdateManager(LocalFolderSource source, UpdateOptions options, InstallLocation locator)
    : source_(std::move(source)), options_(std::move(options)), locator_(std::move(locator)) {}

std::optional<UpdateInfo> UpdateManager::checkForUpdates() const {
    const InstalledManifest installed = InstalledManifest::read(locator_.manifestPath);
    // The channel becomes part of a path, so the complete feed name is checked before it is joined
    // to the source folder.
    if (!isPlainFileName("releases." + options_.explicitChannel + ".json")) {
        throw UpdateError("Invalid release channel");
    }
    const auto feed = platform::parseBoundedJson<nlohmann::json>(
        readSmallFile(source_.dir / ("releases." + options_.explicitChannel + ".json")));
    if (!feed.is_object() || !feed.contains("Assets") || !feed["Assets"].is_array()) {
        throw UpdateError("The release feed is not valid");
    }
    std::optional<ReleaseAsset> best;
    for (const auto& entry : feed["Assets"]) {
        std::optional<ReleaseAsset> asset = parseAsset(entry);
        if (!asset || asset->packageId != installed.packageId) {
            continue;
        }
        // A version of equal precedence, such as 1.2.0+7 against an installed 1.2.0, is neither
        // newer nor older and is passed over even when downgrades are allowed.
        const bool newer = asset->version > installed.version;
        const bool allowedOlder = options_.allowVersionDowngrade && asset->version < installed.version;
        if (!newer && !allowedOlder) {
            continue;
        }
        // With 1.2.0 installed and downgrades allowed, the entries 1.1.0, 1.3.0, 1.4.0 and 1.0.0
        // in this order make best 1.1.0, then 1.3.0, then 1.4.0. The last entry changes nothing,
        // because an older version never displaces a candidate already found.
        if (!best || (newer && (best->version < installed.version || asset->version > best->version))) {
            best = std::move(asset);
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return UpdateInfo{*best};
}

std::filesystem::path UpdateManager::downloadUpdate(const UpdateInfo& update) const {
    std::error_code ec;
    FileHandle source = openRegularForReading(source_.dir / update.target.fileName, ec);
    if (ec) {
        throw UpdateError("Cannot open the package in the update source");
    }
    const std::filesystem::path target = packagePathFor(locator_, update);
    copyFileReplacing(source.get(), target, ec, update.target.size, &update.target.sha256);
    if (ec == std::errc::io_error) {
        throw UpdateError("The fetched package does not match its release entry");
    }
    if (ec) {
        throwSystemError("Cannot copy the package into the packages folder", ec.value());
    }
    return target;
}

void UpdateManager::waitExitThenApplyUpdate(const UpdateInfo& update,
                                            const std::optional<std::string>& restartProgram) const {
    if (restartProgram && !isPlainFileName(*restartProgram)) {
        throw UpdateError("The program to restart is not a file name");
    }
    // The process id alone could be reused after this process ends; together with the start time
    // it tells the updater which process to wait for.
    const pid_t self = ::getpid();
    const auto started = processStartTicks(self);
    if (!started) {
        throw UpdateError("Cannot read this process's start time");
    }
    std::vector<std::string> args{locator_.updaterPath.string(),
                                  "apply",
                                  "--package",
                                  packagePathFor(locator_, update).string(),
                                  "--size",
                                  std::to_string(update.target.size),
                                  "--sha256",
                                  update.target.sha256,
                                  "--wait-pid",
                                  std::to_string(self),
                                  "--wait-start",
                                  std::to_string(*started),
                                  "--root",
                                  locator_.rootDir.string(),
                                  "--packages",
                                  locator_.packagesDir.string()};
    if (restartProgram) {
        args.insert(args.end(), {"--restart", *restartProgram});
    }
    // The pointers refer to the strings in args, so args must not change from here until exec. The
    // closing null pointer marks the end of the list for execv.
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are made.
    FileHandle devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    // O_NOFOLLOW refuses a link under the log's name, and O_NONBLOCK keeps the open from hanging
    // on a FIFO without a reader. A log that cannot be used does not stop the update: standard
    // error then goes to /dev/null.
    FileHandle log(::open((locator_.packagesDir / "update.log").c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
    // Only a plain file of this folder's own: never append through a second
    // name of a file that lives elsewhere.
    struct stat logStatus {};
    if (log.valid() &&
        (::fstat(log.get(), &logStatus) != 0 || !S_ISREG(logStatus.st_mode) || logStatus.st_nlink != 1)) {
        log = FileHandle();
    }
    // Carries an exec failure back to the caller. Both ends are close-on-exec, so a successful
    // exec closes the updater's write end and the parent reads end of file; a failed one sends its
    // errno first.
    int errorPipe[2];
    if (!devNull.valid() || ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        throwSystemError("Cannot start the updater", errno);
    }
    FileHandle readEnd(errorPipe[0]);
    FileHandle writeEnd(errorPipe[1]);
    const int stdinFd = devNull.get();
    const int stderrFd = log.valid() ? log.get() : devNull.get();
    const int reportFd = writeEnd.get();

    const pid_t child = ::fork();
    if (child < 0) {
        throwSystemError("Cannot start the updater", errno);
    }
    if (child == 0) {
        // The middle process: a new session, then the updater as its child,
        // so the updater belongs to no one once the middle process ends.
        ::setsid();
        const pid_t updater = ::fork();
        // _exit skips the exit handlers and stream buffers inherited from the calling program,
        // which would otherwise run or be flushed twice. Status 1 tells the parent that the second
        // fork failed.
        if (updater != 0) {
            ::_exit(updater < 0 ? 1 : 0);
        }
        ::dup2(stdinFd, 0);
        ::dup2(stdinFd, 1);
        ::dup2(stderrFd, 2);
        // Only the error pipe stays open beside the standard streams; it is
        // closed by a successful exec.
        if (reportFd > 3) {
            ::close_range(3, static_cast<unsigned>(reportFd) - 1, 0);
        }
        ::close_range(static_cast<unsigned>(reportFd) + 1, ~0U, 0);
        ::execv(argv[0], argv.data());
        // Saved at once, since the write may change errno.
        const int error = errno;
        (void)!::write(reportFd, &error, sizeof error);
        ::_exit(127);
    }
    // While the parent holds its own write end, the read below could never reach end of file.
    writeEnd = FileHandle();
    int status = 0;
    // Reaps the middle process, which exits right after its fork, so this wait is short and leaves
    // no zombie.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int execError = 0;
    ssize_t n = 0;
    do {
        n = ::read(readEnd.get(), &execError, sizeof execError);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        throwSystemError("Cannot start the updater", execError);
    }
    // End of file on the pipe also occurs when the second fork failed and no updater ever ran, so
    // the middle process's status has to be checked too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw UpdateError("Cannot start the updater");
    }
}

} // namespace korvane::update
