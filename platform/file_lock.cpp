/*
 * Opens lock files and puts open-file-description locks on them. A caller first gets a descriptor
 * from openLockFile, then locks it with the trying or the waiting call, and releases the lock by
 * closing the descriptor. Errors travel through the error_code, which is cleared on success;
 * lockFileRefusal turns a failed open into readable text.
 */
#include "platform/file_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

bool setWholeFileLock(int fd, int command, LockMode mode, std::error_code& ec) {
    struct flock lock {};
    lock.l_type = mode == LockMode::shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end of the file, however far it grows
    lock.l_pid = 0;
    while (::fcntl(fd, command, &lock) != 0) {
        // Only the waiting call is restarted after a signal.
        if (errno == EINTR && command == F_OFD_SETLKW) {
            continue;
        }
        // A conflicting lock may be reported as EACCES or EAGAIN; callers see just the latter.
        ec = (errno == EACCES) ? std::make_error_code(std::errc::resource_unavailable_try_again) : lastError();
        return false;
    }
    ec.clear();
    return true;
}

const char* kindOf(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFIFO:
        return "it is a FIFO";
    case S_IFCHR:
    case S_IFBLK:
        return "it is a device";
    case S_IFSOCK:
        return "it is a socket";
    case S_IFDIR:
        return "it is a folder";
    case S_IFLNK:
        return "it is a link, which is never followed";
    default:
        return nullptr;
    }
}

} // namespace

int openLockFile(const std::filesystem::path& path, mode_t mode, std::error_code& ec) {
    // Read and write access is needed because a shared lock requires a readable descriptor and an
    // exclusive one a writable descriptor.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        ec = lastError();
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ec = lastError();
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK lets a FIFO open at once, so it has to be turned away here.
    if (!S_ISREG(st.st_mode)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        ::close(fd);
        return -1;
    }
    ec.clear();
    return fd;
}

std::string lockFileRefusal(const std::filesystem::path& path, const std::error_code& ec) {
    struct stat st {};
    // lstat() looks at a link itself; stat() would report the kind of its target.
    if (::lstat(path.c_str(), &st) == 0) {
        if (const char* kind = kindOf(st.st_mode)) {
            return kind;
        }
    }
    return ec.message();
}

bool tryLockWholeFile(int fd, std::error_code& ec, LockMode mode) {
    return setWholeFileLock(fd, F_OFD_SETLK, mode, ec);
}

void lockWholeFile(int fd, std::error_code& ec, LockMode mode) {
    (void)setWholeFileLock(fd, F_OFD_SETLKW, mode, ec);
}

} // namespace korvane::platform
