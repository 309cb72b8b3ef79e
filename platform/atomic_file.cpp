/*
 * Replaces small files through a temporary one in the same folder, and guards them with a lock
 * file beside them. AtomicFileWriter goes through construction, write() and then commit() or
 * commitIfAbsent(); its destructor removes whatever temporary name is left. FileLock is separate:
 * the writer does not take it, so a caller that reads, changes and writes back must hold it around
 * the whole cycle. openStore relies on that lock to tell abandoned temporaries from live ones.
 */
#include "platform/atomic_file.h"

#include "platform/file_lock.h"

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {
namespace {

// The default argument reads errno at the call, so a caller that closes a descriptor first must
// save the error and pass it.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error = errno) {
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

// A rename or link survives a power loss only once the folder holding the entry is flushed too.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail("Cannot open folder", folder);
    }
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0) {
        fail("Cannot flush folder", folder, error);
    }
}

std::filesystem::path parentOf(const std::filesystem::path& path) {
    const auto parent = path.parent_path();
    // A bare name such as "state.json" has an empty parent, which open() would reject.
    return parent.empty() ? std::filesystem::path(".") : parent;
}

} // namespace

void createPrivateDirectories(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return;
    }
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return;
    }
    createPrivateDirectories(folder.parent_path());
    // EEXIST is accepted because another process may create the folder between the check above and
    // this call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        fail("Cannot create folder", folder);
    }
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : target_(std::move(target)) {
    createPrivateDirectories(target_.parent_path());
    // The temporary lies in the target's folder because rename() and link() cannot cross file
    // systems. mkostemp overwrites the six X characters in place, so pattern afterwards holds the
    // real name.
    std::string pattern = target_.string() + ".tmp-XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        fail("Cannot create a temporary file beside", target_);
    }
    temporary_ = pattern;
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!committed_ && !temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
}

void AtomicFileWriter::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // One call may take only part of the bytes; the loop drops that part and goes on with the
        // rest.
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot write", temporary_);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd_) != 0) {
        fail("Cannot flush", temporary_);
    }
}

void AtomicFileWriter::commit() {
    if (::close(fd_) != 0) {
        // The descriptor is given up even when close() fails, or the destructor would close the
        // same number again, which may by then belong to another file.
        fd_ = -1;
        fail("Cannot close", temporary_);
    }
    fd_ = -1;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail("Cannot replace", target_);
    }
    // Set before the folder is flushed: the temporary name is already gone, so the destructor has
    // nothing to unlink even if the flush throws.
    committed_ = true;
    syncFolder(parentOf(target_));
}

bool AtomicFileWriter::commitIfAbsent() {
    // link() fails when the name exists, whereas rename() would replace the file. committed_ stays
    // false on purpose: the destructor then removes the temporary name, and the content lives on
    // under the target's name.
    if (::link(temporary_.c_str(), target_.c_str()) != 0) {
        if (errno == EEXIST) {
            return false;
        }
        fail("Cannot create", target_);
    }
    syncFolder(parentOf(target_));
    return true;
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    AtomicFileWriter writer(target);
    writer.write(bytes);
    writer.commit();
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t maxSize) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("Cannot open", path);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        fail("Cannot read", path, error);
    }
    // Checked on the open descriptor, so the answer holds for the very file that is read below.
    if (!S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > maxSize) {
        ::close(fd);
        throw UnusableFile("Not a regular file of a usable size: " + path.string());
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            fail("Cannot read", path, error);
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
        if (content.size() > maxSize) {
            // Grew while we read.
            ::close(fd);
            throw UnusableFile("Not a regular file of a usable size: " + path.string());
        }
    }
    ::close(fd);
    return content;
}

void openStore(const std::filesystem::path& file) {
    std::error_code error;
    // Checked first because FileLock would otherwise create the missing folder.
    if (!std::filesystem::is_directory(parentOf(file), error)) {
        return;
    }
    std::optional<FileLock> lock;
    try {
        lock.emplace(file);
    } catch (const std::system_error&) {
        return;
    }
    const std::string prefix = file.filename().string() + ".tmp-";
    constexpr std::size_t suffixSize = 6; // mkostemp's XXXXXX
    for (std::filesystem::directory_iterator it(parentOf(file), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // For "store.json" the prefix has 15 characters, so only names of exactly 21 are removed.
        if (name.size() == prefix.size() + suffixSize && name.starts_with(prefix)) {
            ::unlink(it->path().c_str());
        }
    }
}

std::filesystem::path keepAside(const std::filesystem::path& path) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = path.string() + ".damaged-" + stamp;
    std::filesystem::path aside = base;
    // Never replace an earlier damaged copy.
    for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n) {
        aside = base + "-" + std::to_string(n);
    }
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        fail("Cannot move aside", path);
    }
    return aside;
}

FileLock::FileLock(const std::filesystem::path& target) {
    createPrivateDirectories(target.parent_path());
    const std::filesystem::path lockPath = target.string() + ".lock";
    std::error_code error;
    fd_ = openLockFile(lockPath, 0600, error);
    if (fd_ < 0) {
        throw std::system_error(error, "Cannot open lock " + lockPath.string() + " (" +
                                           lockFileRefusal(lockPath, error) + ")");
    }
    lockWholeFile(fd_, error);
    // A destructor does not run for an object whose constructor throws, so the descriptor is
    // closed here by hand.
    if (error) {
        ::close(fd_);
        throw std::system_error(error, "Cannot lock " + lockPath.string());
    }
}

// Closing releases the lock. The lock file stays, since unlinking it would let two processes lock
// different files under one name.
FileLock::~FileLock() {
    ::close(fd_);
}

} // namespace korvane::platform
