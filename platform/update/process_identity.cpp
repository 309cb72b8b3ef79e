#include "platform/update/process_identity.h"

#include "platform/update/safe_files.h"
#include "platform/update/update_error.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvane::update {

std::optional<std::uint64_t> processStartTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return std::nullopt;
    }
    // The command name (field 2) may hold spaces and parentheses; fields
    // after the last ")" are plain.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // Field 3 is the state; the start time is field 22.
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field)) {
            return std::nullopt;
        }
    }
    std::uint64_t ticks = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    if (ec != std::errc{} || end != field.data() + field.size()) {
        return std::nullopt;
    }
    return ticks;
}

void waitForProcessExit(pid_t pid, std::uint64_t startTicks) {
    if (pid <= 0) {
        return;
    }
    // Pin the id first, then check that it still names the same process: a
    // process reusing the id after the open would not match the start time.
    FileHandle pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd.valid()) {
        if (errno == ESRCH) {
            return;
        }
        throwSystemError("Cannot watch the process to wait for", errno);
    }
    if (processStartTicks(pid) != startTicks) {
        return;
    }
    pollfd watch{pidfd.get(), POLLIN, 0};
    while (::poll(&watch, 1, -1) < 0) {
        if (errno != EINTR) {
            throwSystemError("Cannot wait for the process", errno);
        }
    }
}

} // namespace korvane::update
