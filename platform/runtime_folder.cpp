/*
 * Chooses the folders that may hold a session's runtime files, in order of preference. The
 * environment is first reduced to a RuntimePlaces, so the choice itself depends only on its
 * arguments. Each candidate outside $XDG_RUNTIME_DIR passes through usable, which makes it if need
 * be and then has whyNotPrivate examine what really stands there. Refusals are written to the
 * stream as they occur, and only an empty list throws.
 */
#include "platform/runtime_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {

namespace {

std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // An empty value fails here too, since its first character is the terminator. A relative path
    // is ignored because its meaning would change with the working directory.
    if (value == nullptr || *value != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

// Why the folder is no private folder of this user's; none when it is one.
std::optional<std::string> whyNotPrivate(const std::filesystem::path& folder) {
    struct stat info {};
    // lstat looks at the path itself; stat would follow a link and report its target, so the link
    // test below could never match.
    if (::lstat(folder.c_str(), &info) != 0) {
        return std::string("it cannot be read: ") + std::strerror(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        return std::string("it is a link");
    }
    if (!S_ISDIR(info.st_mode)) {
        return std::string("it is not a folder");
    }
    if (info.st_uid != ::getuid()) {
        return "it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    }
    // Any permission bit for group or others is enough to refuse: 0755 & 077 leaves 055, while
    // 0700 leaves 0.
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return "other users may enter it (mode " + std::string(mode) + ")";
    }
    return std::nullopt;
}

// Makes the folder with mode 0700 when missing; then it must be private.
bool usable(const std::filesystem::path& folder, std::ostream& refusals) {
    std::optional<std::string> why;
    // EEXIST is no failure here, as the existing entry may be a suitable folder; whyNotPrivate
    // decides. mkdir makes only the last component, so a missing parent ends as a refusal.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = std::string("it cannot be made: ") + std::strerror(errno);
    } else {
        why = whyNotPrivate(folder);
    }
    if (why) {
        refusals << "korvane: not using " << folder.string() << " as the runtime folder: " << *why << "\n";
    }
    return !why;
}

} // namespace

RuntimePlaces RuntimePlaces::fromEnvironment() {
    const std::filesystem::path temporary = absoluteVariable("TMPDIR").value_or("/tmp");
    return {absoluteVariable("XDG_RUNTIME_DIR"), temporary / ("korvane-runtime-" + std::to_string(::getuid())),
            absoluteVariable("XDG_CACHE_HOME"), absoluteVariable("HOME")};
}

std::vector<std::filesystem::path> runtimeFolders(const RuntimePlaces& places, std::ostream& refusals) {
    // Returned alone: no other folder is made or examined, and nothing is written to refusals.
    if (places.runtimeDir) {
        return {*places.runtimeDir};
    }
    std::vector<std::filesystem::path> folders;
    // Never a folder that someone else made first, or may enter.
    if (usable(places.shared, refusals)) {
        folders.push_back(places.shared);
    }
    std::optional<std::filesystem::path> cache = places.cacheHome;
    if (!cache && places.home) {
        cache = *places.home / ".cache";
    }
    if (cache) {
        // An error here can be ignored because usable then fails to make the folder below it and
        // reports the reason.
        std::error_code ignored;
        std::filesystem::create_directories(*cache, ignored);
        const std::filesystem::path own = *cache / "korvane-runtime";
        if (usable(own, refusals)) {
            // Still empty means the shared folder was refused above, so this tells the user which
            // folder takes its place. When the shared folder is usable, this one is added silently
            // as the second choice.
            if (folders.empty()) {
                refusals << "korvane: using " << own.string() << " as the runtime folder\n";
            }
            folders.push_back(own);
        }
    }
    if (folders.empty()) {
        throw std::runtime_error("no private runtime folder");
    }
    return folders;
}

std::vector<std::filesystem::path> runtimeFolders() {
    return runtimeFolders(RuntimePlaces::fromEnvironment(), std::cerr);
}

} // namespace korvane::platform
