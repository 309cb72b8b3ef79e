// A stand-in for the native update library with the same two exports. Its
// answer follows $KORVANE_FAKE_UPDATER_MODE at every call; it counts the
// answers it hands out and those handed back. In the mode "held" a call
// waits inside the library until the test lets it go.

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<int> answers{0};
std::atomic<int> frees{0};
std::mutex lastMutex;
std::string lastRequest;
std::mutex heldMutex;
std::condition_variable heldChanged;
int heldCalls = 0;
bool letGo = false;

char* heapText(const std::string& text) {
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

} // namespace

FAKE_EXPORT char* korvane_update_call(const char* request) {
    {
        const std::lock_guard lock(lastMutex);
        lastRequest = request == nullptr ? "<null>" : request;
    }
    const char* mode = std::getenv("KORVANE_FAKE_UPDATER_MODE");
    const std::string m = mode == nullptr ? "managed" : mode;
    std::string answer;
    if (m == "held") {
        std::unique_lock lock(heldMutex);
        ++heldCalls;
        heldChanged.wait(lock, [] { return letGo; });
        --heldCalls;
        answer = R"({"result":{"version":"1.0.7","install":true}})";
    } else if (m == "managed") {
        answer = R"({"result":{"version":"1.0.7","install":true}})";
    } else if (m == "no-version") {
        answer = R"({"result":{"install":true}})";
    } else if (m == "error") {
        answer = R"({"error":"Native update validation failed. Check installation permissions and retry."})";
    } else if (m == "not-json") {
        answer = "this is not JSON";
    } else {
        answer = R"({"result":{}})";
    }
    ++answers;
    return heapText(answer);
}

FAKE_EXPORT void korvane_update_free(char* response) {
    ++frees;
    std::free(response);
}

// For the test: how many answers went out and came back, and the last request.
FAKE_EXPORT void fake_updater_counts(int* out, int* back) {
    *out = answers.load();
    *back = frees.load();
}

FAKE_EXPORT void fake_updater_last_request(char* buffer, int size) {
    const std::lock_guard lock(lastMutex);
    std::strncpy(buffer, lastRequest.c_str(), static_cast<std::size_t>(size) - 1);
    buffer[size - 1] = '\0';
}

// For the test: how many calls wait inside the library in the mode "held",
// and letting them (and every later one) go.
FAKE_EXPORT int fake_updater_held() {
    const std::lock_guard lock(heldMutex);
    return heldCalls;
}

FAKE_EXPORT void fake_updater_let_go() {
    {
        const std::lock_guard lock(heldMutex);
        letGo = true;
    }
    heldChanged.notify_all();
}
