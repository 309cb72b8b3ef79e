#include "platform/session_lock.h"

#include "platform/file_lock.h"
#include "platform/runtime_folder.h"

#include <system_error>

#include <unistd.h>

namespace korvane::platform {

SessionLock::SessionLock(const std::string& name) {
    std::error_code error;
    try {
        fd_ = openLockFile(runtimeFolder() / (name + ".lock"), 0600, error);
    } catch (...) {
        fd_ = -1;
    }
    if (fd_ < 0) {
        return;
    }
    if (tryLockWholeFile(fd_, error)) {
        state_ = State::acquired;
        return;
    }
    state_ = error == std::errc::resource_unavailable_try_again ? State::heldElsewhere : State::failed;
}

SessionLock::~SessionLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace korvane::platform
