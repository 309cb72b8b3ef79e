#pragma once
// The single-instance lock of a login session, the stand-in for a named
// mutex: an open-file-description lock on a file of that name in each
// runtime folder a start of the session may pick, held as long as the object
// lives (and released by the system when the process ends, however it ends).

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace korvane::platform {

class SessionLock final {
public:
    enum class State { acquired, heldElsewhere, failed };

    // Takes "<name>.lock" in each folder, in their order, and stops at the
    // first that another instance holds or that cannot be taken, letting go
    // of those taken before it; a refusal is said on `refusals` with the
    // path and the reason. Two starts that race thus meet at the first
    // folder they share.
    SessionLock(const std::string& name, const std::vector<std::filesystem::path>& folders, std::ostream& refusals);
    // In the runtime folders of this session, refusals on standard error.
    explicit SessionLock(const std::string& name);
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    [[nodiscard]] State state() const { return state_; }
    // Where the instance that holds the lock answers: each folder taken
    // when acquired, the one held by the other instance when held elsewhere.
    [[nodiscard]] const std::vector<std::filesystem::path>& folders() const { return folders_; }

private:
    void release();

    std::vector<int> fds_;
    std::vector<std::filesystem::path> folders_;
    State state_ = State::failed;
};

} // namespace korvane::platform
