#pragma once
// The native update library's start-up hook, called from the program's own
// folder before anything else.

#include <filesystem>

namespace korvane::platform {

// Loads `library` in the running program's folder and calls its
// "korvane_update_bootstrap" export, which may end the process. A missing
// library or export, or a program path that does not fit the path buffer,
// is ignored. The library stays loaded.
void runUpdateHook(const char* library = "libkorvane_updater.so");

} // namespace korvane::platform
