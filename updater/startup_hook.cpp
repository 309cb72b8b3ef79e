/*
 * Gates the framework's start-up processing and reads what it needs from the system.
 * prepareStartup runs a chain of checks, and a failed one ends it with nullopt: the installation
 * must resolve, the library's own packages folder must pass ensureSafeDirectory and be empty, and
 * the arguments must be UTF-8. The resulting options carry a locator whose packages folder is that
 * empty one. holdRunningVersion keeps its handle in a static, so the first valid hold lasts and
 * later calls do nothing.
 */
#include "updater/startup_hook.h"

#include "platform/update/install_location.h"
#include "platform/update/update_error.h"
#include "platform/update/version_installer.h"
#include "updater/install_context.h"
#include "updater/utf8.h"

#include <fstream>
#include <iterator>

#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace korvane::updater {
namespace {

// True only when the folder can be listed and holds nothing but "." and "..".
bool isEmptyFolder(const std::filesystem::path& dir) {
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) {
        return false;
    }
    bool empty = true;
    while (true) {
        // readdir returns null both at the end and on an error. Only errno tells them apart, so it
        // is cleared before each call, and a failed read counts as not empty.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            empty = empty && errno == 0;
            break;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(listing);
    return empty;
}

} // namespace

std::optional<update::StartupOptions> prepareStartup(const std::filesystem::path& executable,
                                                     const std::vector<std::string>& arguments) {
    auto context = resolveInstallContext(executable);
    if (!context.ok()) {
        return std::nullopt;
    }
    const std::filesystem::path emptyDir = context.value().packagesDir / bootstrapEmptyDirName;
    if (!ensureSafeDirectory(emptyDir).ok()) {
        return std::nullopt;
    }
    update::InstallLocation locator = context.value().asLocator();
    locator.packagesDir = emptyDir;
    if (!isEmptyFolder(emptyDir)) {
        return std::nullopt;
    }
    for (const std::string& argument : arguments) {
        if (!isValidUtf8(argument)) {
            return std::nullopt;
        }
    }
    return update::StartupOptions{arguments, {}, locator};
}

void holdRunningVersion(const std::filesystem::path& executable) {
    // Closed only as the process ends.
    static update::FileHandle held;
    if (held.valid()) {
        return;
    }
    try {
        held = update::holdVersionFolder(update::locateInstallation(executable).currentVersionDir);
    } catch (const update::UpdateError&) {
        // Not installed: nothing removes the folder.
    }
}

std::vector<std::string> processArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all;
    char chunk[4096];
    // A short last read fails the stream yet delivers bytes, so gcount keeps them: 5000 bytes
    // arrive as 4096, then 904.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        all.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // "app\0--x\0\0" gives "app", "--x" and an empty argument, which is kept.
    while (start < all.size()) {
        const std::size_t end = all.find('\0', start);
        arguments.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (!arguments.empty()) {
        arguments.erase(arguments.begin());
    }
    return arguments;
}

} // namespace korvane::updater
