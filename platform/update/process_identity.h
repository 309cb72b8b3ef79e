#pragma once
// Telling a process apart from a later one that reuses its id: a process is
// its id together with its start time.

#include <cstdint>
#include <optional>

#include <sys/types.h>

namespace korvane::update {

// The process's start time in clock ticks since boot; nullopt once it is gone.
[[nodiscard]] std::optional<std::uint64_t> processStartTicks(pid_t pid);

// Returns once the process with this id and start time has ended. A process
// now holding the id with another start time counts as the end.
void waitForProcessExit(pid_t pid, std::uint64_t startTicks);

} // namespace korvane::update
