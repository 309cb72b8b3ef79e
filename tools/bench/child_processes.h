#pragma once
// The processes proxy_bench starts, and the one place that ends them: at the
// normal end, on an error, when its output has been closed, on a signal, and
// even when the bench itself is killed.

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane::bench {

class ChildProcesses final {
public:
    // Turns SIGINT, SIGTERM, SIGHUP and SIGQUIT into a message to the
    // watcher, which alone takes them: this thread, and every thread started
    // from it, holds them back. Ignores SIGPIPE, so that a closed output is
    // an error that unwinds like any other. Made first in main, one per
    // process, before any other thread.
    ChildProcesses();
    // Ends every child and the watcher.
    ~ChildProcesses();
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // Forks a process that runs body and then exits; it is killed with this
    // one, however this one ends. Only before startWatching().
    int spawn(const std::function<void()>& body);
    // Forks a process that must clean up after itself (one that keeps squid
    // and its folder): body gets a descriptor that reads end-of-file once
    // the process should end, because this one has ended, however, or asks
    // it to; the signals above do not end it. Only before startWatching().
    int spawnGuarded(const std::function<void(int end)>& body);

    // Starts the thread that acts on the signals: it kills the spawned
    // children and asks the guarded ones to end, which fails whatever the
    // bench is waiting for, and ends the process itself if the bench has not
    // ended 20 s later.
    void startWatching();
    // The signal that ended the run, or 0.
    [[nodiscard]] int signal() const;
    // Kills the spawned children, asks the guarded ones to end, and reaps all.
    void endAll();

private:
    // A child with the signals open, the ending ones handled by handler.
    int fork(void (*handler)(int));
    void watchSignals();
    // Under mutex_.
    void askToEnd();

    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread watcher_;
    mutable std::mutex mutex_;
    std::vector<int> spawned_;
    std::vector<int> guarded_;
    // The write ends of the guarded children's end descriptors.
    std::vector<int> endWrites_;
    int signal_ = 0;
};

} // namespace korvane::bench
