#include "platform/update_hook.h"

#include <climits>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace korvane::platform {

void runUpdateHook(const char* library) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // A cut path would name another file: skip the hook.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        return;
    }
    std::string path(buffer, static_cast<std::size_t>(length));
    path.erase(path.rfind('/') + 1);
    path += library;
    // Its dependencies come from its own folder (its run path) and the system's.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return;
    }
    using Hook = void (*)();
    if (auto hook = reinterpret_cast<Hook>(::dlsym(handle, "korvane_update_bootstrap"))) {
        hook();
    }
}

} // namespace korvane::platform
