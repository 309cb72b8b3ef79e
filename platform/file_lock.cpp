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

bool setWholeFileLock(int fd, int command, std::error_code& ec) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end of the file, however far it grows
    lock.l_pid = 0;
    while (::fcntl(fd, command, &lock) != 0) {
        if (errno == EINTR && command == F_OFD_SETLKW) {
            continue;
        }
        ec = (errno == EACCES) ? std::make_error_code(std::errc::resource_unavailable_try_again) : lastError();
        return false;
    }
    ec.clear();
    return true;
}

} // namespace

int openLockFile(const std::filesystem::path& path, mode_t mode, std::error_code& ec) {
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
    if (!S_ISREG(st.st_mode)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        ::close(fd);
        return -1;
    }
    ec.clear();
    return fd;
}

bool tryLockWholeFile(int fd, std::error_code& ec) {
    return setWholeFileLock(fd, F_OFD_SETLK, ec);
}

void lockWholeFile(int fd, std::error_code& ec) {
    (void)setWholeFileLock(fd, F_OFD_SETLKW, ec);
}

} // namespace korvane::platform
