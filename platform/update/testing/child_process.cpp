/*
 * Starts a program with pipes on its standard input and output and exchanges text with it.
 * readLine and readAll share buffered_, which keeps bytes read beyond the last returned line, so
 * calls to the two can be mixed. wait reaps the child once and remembers its status; the
 * destructor kills and reaps a child that has not been waited for.
 */
#include "platform/update/testing/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvane::update::testing {

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extraEnvironment) {
    int in[2];
    int out[2];
    // O_CLOEXEC keeps these four descriptors out of the started program; the copies made by dup2
    // on 0 and 1 lack the flag and survive. Otherwise the child would hold the write end of its
    // own input and never see it end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn. The
    // same holds for env and envp.
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent must also drop the child's ends: while out[1] stayed open here, reading output_
    // would never reach its end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    // posix_spawn returns the error number itself, so the message uses rc and not errno.
    if (rc != 0) {
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(rc));
    }
}

ChildProcess::~ChildProcess() {
    closeInput();
    if (output_ >= 0) {
        ::close(output_);
    }
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        (void)wait();
    }
}

void ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw std::runtime_error("cannot write to the child");
        }
        done += static_cast<std::size_t>(n);
    }
}

// Searches the buffer before reading, since one chunk may hold several lines: after "a\nb"
// arrives, the first call returns "a" and keeps "b". At the end of the output the unfinished rest
// is returned, then empty strings, which look the same as blank lines.
std::string ChildProcess::readLine() {
    while (true) {
        if (const std::size_t end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        char chunk[4096];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::string rest;
            rest.swap(buffered_);
            return rest;
        }
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string ChildProcess::readAll() {
    std::string all;
    all.swap(buffered_);
    char chunk[4096];
    while (true) {
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return all;
        }
        all.append(chunk, static_cast<std::size_t>(n));
    }
}

void ChildProcess::closeInput() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

int ChildProcess::wait() {
    if (!reaped_) {
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        // Once reaped, the process number may be given to another process, so it must not be
        // waited for or killed again by the destructor.
        reaped_ = true;
    }
    // Uses the shell's convention: a child ended by SIGKILL, signal 9, gives 137.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

void ChildProcess::kill(int signal) {
    ::kill(pid_, signal);
}

int runToEnd(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& extraEnvironment) {
    ChildProcess child(program, arguments, extraEnvironment);
    // Closing the input lets a child that reads to its end finish. The output is drained before
    // waiting, because a child blocked on a full pipe would never exit.
    child.closeInput();
    (void)child.readAll();
    return child.wait();
}

} // namespace korvane::update::testing
