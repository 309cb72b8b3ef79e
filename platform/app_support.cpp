/*
 * Works out the per-user data folder from the environment, with the password database as fallback;
 * it only builds paths and creates nothing on disk.
 */
#include "platform/app_support.h"

#include <cstdlib>
#include <stdexcept>

#include <pwd.h>
#include <unistd.h>

namespace korvane::platform {

std::filesystem::path xdgDataHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        return data;
    }
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, and an empty folder in the password entry ends in the
    // exception below.
    if (!home || !*home) {
        const passwd* entry = ::getpwuid(::getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || !*home) {
        throw std::runtime_error("Cannot find the home folder");
    }
    return std::filesystem::path(home) / ".local" / "share";
}

std::filesystem::path applicationSupportFolder() {
    return xdgDataHome() / "io.korvane" / "Korvane";
}

} // namespace korvane::platform
