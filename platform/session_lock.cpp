#include "platform/session_lock.h"

#include "platform/runtime_folder.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace korvane::platform {

SessionLock::SessionLock(const std::string& name) {
    try {
        const auto path = runtimeFolder() / (name + ".lock");
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } catch (...) {
        fd_ = -1;
    }
    if (fd_ < 0) {
        return;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd_, F_OFD_SETLK, &whole) == 0) {
        state_ = State::acquired;
        return;
    }
    state_ = errno == EAGAIN || errno == EACCES ? State::heldElsewhere : State::failed;
}

SessionLock::~SessionLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace korvane::platform
