// The three C exports. Nothing thrown inside ever leaves them.

#include "updater/korvane_updater.h"

#include "platform/update/install_location.h"
#include "updater/call_interface.h"
#include "updater/startup_hook.h"

#include <cstdlib>
#include <cstring>

#define KORVANE_UPDATE_EXPORT __attribute__((visibility("default")))

namespace {

// Answered when even the response cannot be allocated; never freed.
char outOfMemoryResponse[] = R"({"error":"Native updater failed safely."})";

char* toHeapText(const std::string& text) noexcept {
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (buffer == nullptr) {
        return outOfMemoryResponse;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return buffer;
}

} // namespace

extern "C" KORVANE_UPDATE_EXPORT void korvane_update_bootstrap(void) {
    try {
        const auto executable = korvane::update::runningExecutable();
        // Before any clean-up of this start or another's can see the folder.
        korvane::updater::holdRunningVersion(executable);
        if (auto options = korvane::updater::prepareStartup(executable, korvane::updater::processArguments())) {
            korvane::update::runStartup(*options);
        }
    } catch (...) {
        // The runner starts normally whatever went wrong here.
    }
}

extern "C" KORVANE_UPDATE_EXPORT char* korvane_update_call(const char* request) {
    try {
        return toHeapText(
            korvane::updater::answerAtBoundary(request, [] { return korvane::update::runningExecutable(); }));
    } catch (...) {
        return outOfMemoryResponse;
    }
}

extern "C" KORVANE_UPDATE_EXPORT void korvane_update_free(char* response) {
    if (response == nullptr || response == outOfMemoryResponse) {
        return;
    }
    std::free(response);
}
