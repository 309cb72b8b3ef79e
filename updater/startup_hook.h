#pragma once
// The start-up hook: gives the framework's start-up processing the
// program's arguments and an empty packages folder of the library's own, so
// it handles its lifecycle switches but never applies a package at start.

#include "platform/update/startup_processor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane::updater {

// The start-up options for the framework, or nullopt when the hook must
// return without calling it (no installation, an unsafe or non-empty
// "bootstrap-empty", an argument that is not UTF-8).
[[nodiscard]] std::optional<update::StartupOptions> prepareStartup(const std::filesystem::path& executable,
                                                                   const std::vector<std::string>& arguments);

// Marks the version folder that the executable runs from as in use for the
// rest of the process's life, so that no other start or update removes it
// meanwhile; nothing when it runs from no installation.
void holdRunningVersion(const std::filesystem::path& executable);

// The process's arguments without the program name, as the system holds
// them (/proc/self/cmdline).
[[nodiscard]] std::vector<std::string> processArguments();

} // namespace korvane::updater
