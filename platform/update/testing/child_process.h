#pragma once
// A program a test runs, with its input and output as pipes.

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace korvane::update::testing {

class ChildProcess final {
public:
    // Starts the program with the arguments (without the program name) and
    // the test's environment plus the extra "NAME=value" entries.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& extraEnvironment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    void writeLine(const std::string& line);
    // The next output line without its line feed; empty at the end of output.
    [[nodiscard]] std::string readLine();
    // Everything the program still writes, up to the end of its output.
    [[nodiscard]] std::string readAll();
    void closeInput();
    // The exit code, or 128 + signal.
    int wait();
    void kill(int signal);

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    bool reaped_ = false;
    int status_ = 0;
};

// Runs a program to its end and returns its exit code.
int runToEnd(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& extraEnvironment = {});

} // namespace korvane::update::testing
