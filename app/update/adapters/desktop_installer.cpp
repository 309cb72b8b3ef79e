/*
 * Asks a native library, through C functions that exchange JSON texts, for the installed version
 * and for preparing or installing a release. Requests pass through callNative(), which runs the
 * blocking call on a separate thread and resumes the awaiting coroutine on the thread it came
 * from. identity() has to complete first, because it fills the managed and install flags and the
 * system version that capabilities() and eligible() read; before that the copy counts as unmanaged
 * and no release is eligible.
 */
#include "app/update/adapters/desktop_installer.h"

#include "app/update/update_store.h"
#include "app/update/update_texts.h"
#include "platform/os_version.h"

#include <QCoreApplication>
#include <QThread>

#include <dlfcn.h>

#include <coroutine>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace korvane {

namespace {

using CallFunction = char* (*)(const char*);
using FreeFunction = void (*)(char*);

// The native library's file name on this platform.
constexpr const char* libraryFileName = "libkorvane_updater.so";

// Runs on the worker: load by path (never unloaded), call once, copy the
// answer, hand it back to the library once.
Json callOnWorker(const std::string& library, const std::string& requestText) {
    // RTLD_NOW resolves the library's functions at load, so an unresolved one fails here and not
    // in the middle of a call; RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded
    // later.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        throw std::runtime_error("the native update library cannot be loaded");
    }
    const auto call = reinterpret_cast<CallFunction>(dlsym(handle, "korvane_update_call"));
    const auto release = reinterpret_cast<FreeFunction>(dlsym(handle, "korvane_update_free"));
    if (call == nullptr || release == nullptr) {
        throw std::runtime_error("the native update library lacks an export");
    }

    // The request lives in memory the app allocates and frees itself.
    const std::unique_ptr<char, decltype(&std::free)> request(static_cast<char*>(std::malloc(requestText.size() + 1)),
                                                              &std::free);
    if (!request) {
        throw std::bad_alloc();
    }
    std::memcpy(request.get(), requestText.data(), requestText.size());
    request.get()[requestText.size()] = '\0';

    char* const answer = call(request.get());
    std::string text;
    if (answer != nullptr) {
        // Copied before the release, after which the pointer is no longer valid. A null answer
        // leaves the text empty, which fails to parse below and is reported as not being a JSON
        // object.
        text = answer;
        release(answer);
    }
    // The last argument turns off parse exceptions; bad input gives a discarded value instead.
    const Json response = Json::parse(text, nullptr, false);
    if (response.is_discarded() || !response.is_object()) {
        throw std::runtime_error("the native update library answered something that is not a JSON object");
    }
    // An "error" that is null counts as no error, so an answer may carry both keys.
    if (const auto error = response.find("error"); error != response.end() && !error->is_null()) {
        if (!error->is_string()) {
            throw std::runtime_error("the native update library's error is not a text");
        }
        // Only the library's own error text becomes an UpdateFailure; a load failure or a
        // malformed answer is a runtime_error.
        throw UpdateFailure(error->get<std::string>());
    }
    const auto result = response.find("result");
    if (result == response.end() || !result->is_object()) {
        throw std::runtime_error("the native update library's answer has no result object");
    }
    return *result;
}

// Dot-separated decimal numbers; anything else is a malformed feed.
std::vector<unsigned long long> versionParts(const std::string& text) {
    std::vector<unsigned long long> parts;
    std::size_t start = 0;
    while (true) {
        // Without a further dot find() returns npos, the largest size, so the minimum is the end
        // of the text and the last part is cut there. "10.0.19045" gives 10, 0 and 19045.
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string part = text.substr(start, end - start);
        // At most 18 digits fit an unsigned 64-bit number, so the conversion below cannot
        // overflow. An empty text, "10." and "1..2" each produce an empty part and throw.
        if (part.empty() || part.size() > 18 || part.find_first_not_of("0123456789") != std::string::npos) {
            throw std::invalid_argument("\"" + text + "\" is not a dotted version");
        }
        parts.push_back(std::stoull(part));
        if (end == text.size()) {
            return parts;
        }
        start = end + 1;
    }
}

// Awaits one native call on a short-lived worker thread with its own event
// loop; the answer comes back to the awaiting thread as a queued call, so the
// caller resumes there, and the worker has ended before it goes on.
class NativeCall final {
public:
    NativeCall(std::string library, std::string request)
        : state_(std::make_shared<State>(std::move(library), std::move(request))) {}

    // Always suspends, so the native call never runs on the awaiting thread.
    [[nodiscard]] bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { state_->start(handle); }
    // Returns nothing, because the await may act on a copy; the caller reads the outcome through
    // take() on its own object, which shares the state.
    void await_resume() const { state_->finish(); }

    // Call once, after the await: the result is moved out. A failure caught on the worker is
    // rethrown here, on the awaiting thread.
    [[nodiscard]] Json take() {
        if (state_->failure) {
            std::rethrow_exception(state_->failure);
        }
        return std::move(*state_->result);
    }

private:
    struct State {
        State(std::string library_, std::string request_)
            : library(std::move(library_)), request(std::move(request_)) {}
        // finish() clears the worker, so this applies only if it has not run. The worker's
        // function uses this state, hence the wait before the members are destroyed.
        ~State() {
            if (worker) {
                worker->quit();
                worker->wait();
            }
        }
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        void start(std::coroutine_handle<> handle) {
            // Created on the awaiting thread and so bound to it: calls queued to this object run
            // in that thread's event loop, which must be running for the coroutine to resume.
            receiver = new QObject;
            worker = std::make_unique<QThread>();
            worker->setObjectName(QStringLiteral("korvane-update-call"));
            QObject* const context = new QObject;
            // Calls queued to the context now run on the worker. It has no parent, as an object
            // with one cannot change threads.
            context->moveToThread(worker.get());
            QObject::connect(worker.get(), &QThread::finished, context, &QObject::deleteLater);
            QThread* const thread = worker.get();
            QObject* const back = receiver;
            // Queued before the thread starts; the call waits until the worker's event loop runs.
            QMetaObject::invokeMethod(
                context,
                [this, thread, back, handle] {
                    // An exception must not escape into the worker's event loop, so it is stored
                    // for take().
                    try {
                        result = callOnWorker(library, request);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                    // Posted only after result or failure is written, so the resumed coroutine
                    // finds the outcome complete.
                    QMetaObject::invokeMethod(
                        back, [handle] { handle.resume(); }, Qt::QueuedConnection);
                    thread->quit();
                },
                Qt::QueuedConnection);
            worker->start();
        }

        void finish() {
            // The coroutine can resume while the worker is still leaving its event loop, and
            // destroying a running QThread aborts the program.
            worker->wait();
            worker.reset();
            // Deferred, because this code runs inside a call being delivered to that very object.
            receiver->deleteLater();
        }

        const std::string library;
        const std::string request;
        // Once the worker's call is over, either this or failure is set, not both.
        std::optional<Json> result;
        std::exception_ptr failure;
        std::unique_ptr<QThread> worker;
        QObject* receiver = nullptr;
    };

    // Shared: the coroutine machinery awaits a copy of this object.
    std::shared_ptr<State> state_;
};

Json request(const char* method, const Release& release, const std::optional<std::filesystem::path>& path) {
    // A missing path is sent as null, so the key is present in either case.
    return Json{{"method", method}, {"release", release.json()}, {"path", path ? Json(path->string()) : Json()}};
}

} // namespace

AppInformation AppInformation::running() {
    // The identity reads package:version:build; value() gives an empty string for a part that is
    // not there.
    const QStringList parts = UpdateStore::runningIdentity().split(u':');
    return {parts.value(0).toStdString(), parts.value(1).toStdString(), parts.value(2).toStdString()};
}

DesktopInstallerAdapter::DesktopInstallerAdapter(std::filesystem::path libraryPath, AppInformation app,
                                                 std::function<std::string()> osVersion)
    : libraryPath_(std::move(libraryPath)),
      app_(std::move(app)),
      osVersion_(osVersion ? std::move(osVersion) : std::function<std::string()>(platform::windowsVersion)) {}

std::filesystem::path DesktopInstallerAdapter::defaultLibraryPath() {
    std::error_code error;
    // The link resolves to the real executable, so starting the program through a symbolic link
    // still finds the library beside the binary. The error code keeps a failure from throwing and
    // selects Qt's folder instead.
    const auto executable = std::filesystem::canonical("/proc/self/exe", error);
    return (error ? std::filesystem::path(QCoreApplication::applicationDirPath().toStdString())
                  : executable.parent_path()) /
           libraryFileName;
}

// Both parameters are taken by value, so they live in the coroutine's frame across the suspension.
QCoro::Task<Json> DesktopInstallerAdapter::callNative(std::filesystem::path library, Json request) {
    NativeCall call(library.string(), request.dump());
    co_await call;
    co_return call.take();
}

QCoro::Task<InstalledIdentity> DesktopInstallerAdapter::identity() {
    std::string version = app_.version;
    try {
        auto calling = callNative(libraryPath_, Json{{"method", "identity"}});
        const Json result = co_await calling;
        const auto installed = result.find("version");
        // A version text in the answer is what marks the copy as managed; without it the program's
        // own version stands.
        if (installed != result.end() && installed->is_string()) {
            managed_ = true;
            version = installed->get<std::string>();
            const auto canInstall = result.find("install");
            // Only the JSON value true counts, not 1 or "true".
            install_ = canInstall != result.end() && *canInstall == Json(true);
        }
    } catch (...) {
        // Not installed by the update framework, or no library: unmanaged.
    }
    // Done after the catch, so that an unmanaged copy has its system version too.
    osVersionText_ = osVersion_();
    bool parsed = false;
    const std::int64_t build = QString::fromStdString(app_.buildNumber).toLongLong(&parsed);
    // A build number that is not a whole number is reported as 0.
    co_return InstalledIdentity{app_.packageName, "windows", installedArchitecture(), version, parsed ? build : 0};
}

QCoro::Task<UpdateCapabilities> DesktopInstallerAdapter::capabilities() {
    UpdateCapabilities capabilities{managed_ && install_, true, install_, std::nullopt};
    // The reason is given only to an unmanaged copy; a managed one that cannot install gets none.
    if (!managed_) {
        capabilities.reason = QString::fromUtf8(updateText::unmanaged);
    }
    co_return capabilities;
}

QCoro::Task<bool> DesktopInstallerAdapter::eligible(Release release, bool) {
    if (!install_) {
        co_return false;
    }
    const auto wanted = versionParts(release.minimumOs());
    const auto running = versionParts(osVersionText_);
    // The first differing part decides: 10.0.22000 satisfies a minimum of 10.0.19045 because 22000
    // > 19045. Parts the running version lacks count as 0, its extra parts are ignored, and equal
    // versions are eligible.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const unsigned long long os = i < running.size() ? running[i] : 0;
        if (os != wanted[i]) {
            co_return os > wanted[i];
        }
    }
    co_return true;
}

QCoro::Task<> DesktopInstallerAdapter::prepare(Release release, std::optional<std::filesystem::path> path) {
    auto calling = callNative(libraryPath_, request("prepare", release, path));
    // The result object is dropped; awaiting matters for its completion and for passing on a
    // failure.
    co_await calling;
}

QCoro::Task<> DesktopInstallerAdapter::install(Release release, std::optional<std::filesystem::path> path) {
    auto calling = callNative(libraryPath_, request("install", release, path));
    co_await calling;
}

} // namespace korvane
