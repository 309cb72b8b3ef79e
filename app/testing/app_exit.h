#pragma once
// Ends a program that ran the app's work without its event loop (a test
// program, a helper that only waits for tasks) the way the app's exec()
// ends: deferred deletes delivered, and none of the threads that work
// starts still alive when the application object goes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace korvane::testing {

// Linux keeps 15 bytes of a thread's name.
inline std::string shownThreadName(std::string_view name) {
    return std::string(name.substr(0, 15));
}

// The names of this process's threads but the calling one, as /proc shows them.
inline std::vector<std::string> otherThreadNames() {
    std::vector<std::string> names;
    const std::string self = std::to_string(gettid());
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        if (task.path().filename() == self) {
            continue;
        }
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

// Runs the event loop, deferred deletes included, until no other thread
// matches: a thread that was asked to end may still be on its way out (a
// QThread runs detached, so wait() returns before it has gone; a joined
// thread stays listed for a moment). One that never ends holds the program
// until its test's time-out, after saying which it is.
template <typename Matches>
void awaitNoThreads(Matches matches) {
    using namespace std::chrono_literals;
    QElapsedTimer waited;
    waited.start();
    bool said = false;
    for (;;) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::string left;
        for (const std::string& name : otherThreadNames()) {
            if (matches(name)) {
                left += (left.empty() ? "" : ", ") + name;
            }
        }
        if (left.empty()) {
            return;
        }
        if (!said && waited.elapsed() > 2000) {
            std::fprintf(stderr, "waiting for threads that have not ended: %s\n", left.c_str());
            said = true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
}

// Threads of the app's own work: Qt's network thread (a QNetworkAccessManager's,
// joined only when the manager is deleted), the native update calls, the proxy
// worker, host lookups.
inline bool isWorkThread(const std::string& name) {
    return name.starts_with("korvane-") || name == shownThreadName("QNetworkAccessManager thread");
}

// Delivers the deferred deletes, as exec() does on its way out (a
// QNetworkAccessManager left to deleteLater() still runs its thread), and
// waits until no work thread is left.
inline void endLikeTheApp() {
    awaitNoThreads(isWorkThread);
}

} // namespace korvane::testing
