/*
 * Locks one file per runtime folder, in order, and keeps the descriptors open, since closing them
 * lets the locks go. A refusal at one folder undoes the locks taken before it. The session
 * constructor supplies the folders, and a lookup that throws becomes an empty list, which ends as
 * failed.
 */
#include "platform/session_lock.h"

#include "platform/file_lock.h"
#include "platform/runtime_folder.h"

#include <iostream>
#include <system_error>

#include <unistd.h>

namespace korvane::platform {

namespace {

std::vector<std::filesystem::path> foldersOfThisSession() {
    try {
        return runtimeFolders();
    } catch (...) {
        std::cerr << "korvane: cannot take the session lock: there is no private runtime folder\n";
        return {};
    }
}

} // namespace

SessionLock::SessionLock(const std::string& name, const std::vector<std::filesystem::path>& folders,
                         std::ostream& refusals) {
    for (const auto& folder : folders) {
        const std::filesystem::path path = folder / (name + ".lock");
        std::error_code error;
        const int fd = openLockFile(path, 0600, error);
        if (fd >= 0 && tryLockWholeFile(fd, error)) {
            fds_.push_back(fd);
            folders_.push_back(folder);
            continue;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        // Must come before folders_ is set below, because it clears that list as well as the
        // descriptors.
        release();
        if (error == std::errc::resource_unavailable_try_again) {
            state_ = State::heldElsewhere;
            folders_ = {folder};
            return;
        }
        // fd is closed by now, but its number still tells which step failed: locking if it is not
        // negative, opening otherwise.
        refusals << "korvane: cannot take the session lock " << path.string() << ": "
                 << (fd >= 0 ? error.message() : lockFileRefusal(path, error)) << "\n";
        state_ = State::failed;
        return;
    }
    state_ = folders_.empty() ? State::failed : State::acquired;
}

SessionLock::SessionLock(const std::string& name) : SessionLock(name, foldersOfThisSession(), std::cerr) {}

SessionLock::~SessionLock() {
    release();
}

void SessionLock::release() {
    for (const int fd : fds_) {
        ::close(fd);
    }
    fds_.clear();
    folders_.clear();
}

} // namespace korvane::platform
