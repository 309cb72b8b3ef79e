#include "platform/runtime_folder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {

std::filesystem::path runtimeFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        return runtime;
    }
    // Ours only: made with mode 0700, and used only when this user owns it
    // and nobody else may enter it.
    const std::filesystem::path folder = "/tmp/korvane-runtime-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        throw std::runtime_error("no private runtime folder");
    }
    return folder;
}

} // namespace korvane::platform
