#pragma once
// Start-up processing of an installed program: the lifecycle switches that
// the installer and the updater start it with are handled here, before the
// program does anything else.

#include "platform/update/install_location.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korvane::update {

// The lifecycle switches, matched against the first argument in any letter
// case. The argument after a switch is the version it concerns.
inline constexpr std::array<const char*, 4> lifecycleSwitches{"--korvane-install", "--korvane-updated",
                                                              "--korvane-obsolete", "--korvane-uninstall"};

// When set (to anything), a lifecycle switch runs its hook but the process
// goes on running, so it can be debugged.
inline constexpr const char* startupDebugVariable = "KORVANE_UPDATE_DEBUG";

struct StartupOptions final {
    std::vector<std::string> arguments; // without the program name
    // Hooks by switch (lower case); a switch without a hook just ends.
    std::map<std::string, std::function<void(const std::string& version)>> hooks;
    InstallLocation locator;
};

enum class StartupOutcome { continueRunning, exitProcess };

// Cleans the installation of the locator (when it names one) as
// cleanInstallation does, keeping the running version; then runs the hook of
// a lifecycle switch and tells whether the process should now end. A failing
// hook's exception is passed on.
[[nodiscard]] StartupOutcome processStartup(const StartupOptions& options);

// processStartup, ending the process with exit code 0 when it says so.
void runStartup(const StartupOptions& options);

} // namespace korvane::update
