#pragma once
// The one whole-file lock of the tree: an open-file-description lock on a
// lock file, exclusive or shared. The stores, the runner's session lock, the
// update client's transaction lock, the update framework's install locks and
// the version folders a program runs from all take it. It is held per open
// file (two opens in one process exclude each other, as two processes do)
// and released when the file is closed, however the process ends. No Qt:
// the native update library takes it too.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace korvane::platform {

enum class LockMode { exclusive, shared };

// Opens a lock file for reading and writing, creating it with mode when
// missing and never truncating it, O_CLOEXEC. A final link is never followed
// (ELOOP) and only a regular file is taken (EINVAL), so a FIFO or a device
// never blocks the open. -1 with ec set on failure.
[[nodiscard]] int openLockFile(const std::filesystem::path& path, mode_t mode, std::error_code& ec);

// Why openLockFile refused the path, for a person to read: "it is a FIFO",
// "it is a link, which is never followed", or the system's reason.
[[nodiscard]] std::string lockFileRefusal(const std::filesystem::path& path, const std::error_code& ec);

// Takes the whole-file lock; false with EAGAIN when another open file holds
// it in a mode that excludes this one.
[[nodiscard]] bool tryLockWholeFile(int fd, std::error_code& ec, LockMode mode = LockMode::exclusive);
// The same, waiting until the lock is free.
void lockWholeFile(int fd, std::error_code& ec, LockMode mode = LockMode::exclusive);

} // namespace korvane::platform
