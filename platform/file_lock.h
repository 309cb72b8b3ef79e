#pragma once
// The one whole-file lock of the tree: an exclusive open-file-description
// lock on a lock file. The runner's session lock, the update client's
// transaction lock and the update framework's install locks all take it. It
// is held per open file (two opens in one process exclude each other, as two
// processes do) and released when the file is closed, however the process
// ends. No Qt: the native update library takes it too.

#include <sys/types.h>

#include <filesystem>
#include <system_error>

namespace korvane::platform {

// Opens a lock file for reading and writing, creating it with mode when
// missing and never truncating it, O_CLOEXEC. A final link is never followed
// (ELOOP) and only a regular file is taken (EINVAL), so a FIFO or a device
// never blocks the open. -1 with ec set on failure.
[[nodiscard]] int openLockFile(const std::filesystem::path& path, mode_t mode, std::error_code& ec);

// Takes the whole-file exclusive lock; false with EAGAIN when another open
// file holds it.
[[nodiscard]] bool tryLockWholeFile(int fd, std::error_code& ec);
// The same, waiting until the lock is free.
void lockWholeFile(int fd, std::error_code& ec);

} // namespace korvane::platform
