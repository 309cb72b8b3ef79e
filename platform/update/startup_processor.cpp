/*
 * Cleans the installation first, then decides from the first argument whether this start is a
 * lifecycle call, and if so runs its hook. runStartup turns the resulting outcome into an exit.
 */
#include "platform/update/startup_processor.h"

#include "platform/update/version_installer.h"

#include <algorithm>
#include <cstdlib>

namespace korvane::update {

StartupOutcome processStartup(const StartupOptions& options) {
    // An update killed between its switch and its clean-up left the old
    // version behind; nothing but a later update would remove it.
    if (!options.locator.rootDir.empty()) {
        cleanInstallation(options.locator.rootDir, options.locator.currentVersionDir);
    }
    if (options.arguments.empty()) {
        return StartupOutcome::continueRunning;
    }
    // A lower-cased copy serves both the switch list and the hook lookup, so hook keys must be
    // lower case.
    std::string first = options.arguments.front();
    std::transform(first.begin(), first.end(), first.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    const bool isSwitch = std::any_of(lifecycleSwitches.begin(), lifecycleSwitches.end(),
                                      [&](const char* name) { return first == name; });
    if (!isSwitch) {
        return StartupOutcome::continueRunning;
    }
    // Calling an empty std::function would throw, hence the last test. A missing version reaches
    // the hook as an empty string.
    if (const auto hook = options.hooks.find(first); hook != options.hooks.end() && hook->second) {
        hook->second(options.arguments.size() > 1 ? options.arguments[1] : std::string());
    }
    return std::getenv(startupDebugVariable) != nullptr ? StartupOutcome::continueRunning : StartupOutcome::exitProcess;
}

void runStartup(const StartupOptions& options) {
    if (processStartup(options) == StartupOutcome::exitProcess) {
        // exit does not unwind the stack, so destructors of the callers' local objects do not run.
        std::exit(0);
    }
}

} // namespace korvane::update
