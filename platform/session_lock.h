#pragma once
// The single-instance lock of a login session, the stand-in for a named
// mutex: an open-file-description lock on a file of that name in the
// session's runtime folder, held as long as the object lives (and released
// by the system when the process ends, however it ends).

#include <string>

namespace korvane::platform {

class SessionLock final {
public:
    enum class State { acquired, heldElsewhere, failed };

    explicit SessionLock(const std::string& name);
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    [[nodiscard]] State state() const { return state_; }

private:
    int fd_ = -1;
    State state_ = State::failed;
};

} // namespace korvane::platform
