#include "tools/bench/child_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace korvane::bench {
namespace {

constexpr std::array<int, 4> endingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// How long the bench may take to unwind after a signal before it is ended.
constexpr int unwindMs = 20'000;

// The write end of the watcher's pipe, for the signal handler.
int signalPipe = -1;

extern "C" void onEndingSignal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe, &byte, 1);
    errno = saved;
}

// A guarded child outlives a signal to its whole process group (a Ctrl-C)
// and ends when told. A handler, unlike SIG_IGN, is not passed on to the
// programs it starts.
extern "C" void onSignalInGuarded(int) {}

void holdBack(bool held) {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : endingSignals) {
        sigaddset(&set, number);
    }
    ::pthread_sigmask(held ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void setDisposition(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}

void reap(int pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

ChildProcesses::ChildProcesses() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    wakeRead_ = ends[0];
    wakeWrite_ = ends[1];
    signalPipe = wakeWrite_;
    for (const int number : endingSignals) {
        setDisposition(number, onEndingSignal);
    }
    setDisposition(SIGPIPE, SIG_IGN);
    holdBack(true);
}

ChildProcesses::~ChildProcesses() {
    if (watcher_.joinable()) {
        // A zero byte is no signal: the watcher's cue to return.
        const unsigned char stop = 0;
        [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite_, &stop, 1);
        watcher_.join();
    }
    endAll();
    for (const int number : endingSignals) {
        setDisposition(number, SIG_DFL);
    }
    holdBack(false);
    signalPipe = -1;
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

int ChildProcesses::fork(void (*handler)(int)) {
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    }
    if (child == 0) {
        // Only the bench may hold them, or a guarded child would not see it go.
        for (const int fd : endWrites_) {
            ::close(fd);
        }
        for (const int number : endingSignals) {
            setDisposition(number, handler);
        }
        setDisposition(SIGPIPE, SIG_DFL);
        holdBack(false);
    }
    return child;
}

int ChildProcesses::spawn(const std::function<void()>& body) {
    const pid_t parent = ::getpid();
    const pid_t child = fork(SIG_DFL);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have gone before the line above.
        if (::getppid() != parent) {
            ::_exit(1);
        }
        body();
        ::_exit(0);
    }
    const std::lock_guard lock(mutex_);
    spawned_.push_back(child);
    return child;
}

int ChildProcesses::spawnGuarded(const std::function<void(int end)>& body) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t child = fork(onSignalInGuarded);
    if (child == 0) {
        ::close(ends[1]);
        body(ends[0]);
        ::_exit(0);
    }
    ::close(ends[0]);
    const std::lock_guard lock(mutex_);
    guarded_.push_back(child);
    endWrites_.push_back(ends[1]);
    return child;
}

void ChildProcesses::startWatching() {
    watcher_ = std::thread([this] {
        holdBack(false);
        watchSignals();
    });
}

int ChildProcesses::signal() const {
    const std::lock_guard lock(mutex_);
    return signal_;
}

void ChildProcesses::askToEnd() {
    for (const int pid : spawned_) {
        ::kill(pid, SIGKILL);
    }
    for (const int fd : endWrites_) {
        ::close(fd);
    }
    endWrites_.clear();
}

void ChildProcesses::endAll() {
    std::vector<int> doomed;
    {
        const std::lock_guard lock(mutex_);
        askToEnd();
        doomed.swap(spawned_);
        doomed.insert(doomed.end(), guarded_.begin(), guarded_.end());
        guarded_.clear();
    }
    for (const int pid : doomed) {
        reap(pid);
    }
}

void ChildProcesses::watchSignals() {
    unsigned char byte = 0;
    while (::read(wakeRead_, &byte, 1) < 0 && errno == EINTR) {
    }
    if (byte == 0) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        signal_ = byte;
        // Not reaped here: endAll() does that, once the bench has unwound.
        askToEnd();
    }
    pollfd wake{wakeRead_, POLLIN, 0};
    if (::poll(&wake, 1, unwindMs) == 1 && ::read(wakeRead_, &byte, 1) == 1 && byte == 0) {
        return;
    }
    // A second signal, or the bench is stuck: the guarded children were
    // told already and see this process go.
    std::fprintf(stderr, "proxy_bench: ended by signal %d\n", byte != 0 ? byte : signal_);
    ::_exit(128 + signal_);
}

} // namespace korvane::bench
