// Stand-in for Windows PowerShell that knows one script: the refresh that
// tells running programs the proxy settings changed. It records each refresh
// in a log so that tests can see it happened.

#include "platform/registry.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Written out on its own, not shared with the caller, so that a changed
// script in the app shows up as a failing refresh.
constexpr std::string_view refreshScript =
    R"($s='[DllImport("wininet.dll")] public static extern bool InternetSetOption(System.IntPtr h,int o,System.IntPtr b,int l);')"
    R"(;$ErrorActionPreference="Stop")"
    R"(;$t=Add-Type -MemberDefinition $s -Name W -Namespace S -PassThru)"
    R"(;if(-not $t::InternetSetOption(0,39,0,0)){exit 1})"
    R"(;if(-not $t::InternetSetOption(0,37,0,0)){exit 1})";

bool sameSwitch(std::string_view argument, std::string_view name) {
    if (argument.size() != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(argument[i]) != lower(name[i])) {
            return false;
        }
    }
    return true;
}

// $KORVANE_REFRESH_LOG, else beside the registry file.
std::filesystem::path refreshLog() {
    if (const char* log = std::getenv("KORVANE_REFRESH_LOG"); log && *log) {
        return log;
    }
    return korvane::platform::RegistryFile::defaultPath().string() + ".refreshes";
}

bool recordRefresh() {
    const auto log = refreshLog();
    std::error_code ignored;
    std::filesystem::create_directories(log.parent_path(), ignored);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // One write per line keeps concurrent appends whole.
    constexpr std::string_view line = "InternetSetOption 39 37\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    return ::close(fd) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t i = 0;
    while (i < args.size() && (sameSwitch(args[i], "-NoProfile") || sameSwitch(args[i], "-NonInteractive"))) {
        ++i;
    }
    if (i >= args.size() || !sameSwitch(args[i], "-Command") || i + 1 >= args.size()) {
        std::cerr << "This stand-in of powershell accepts only -NoProfile -Command <script>." << std::endl;
        return 1;
    }
    // PowerShell joins everything after -Command into one script.
    std::string script = args[++i];
    while (++i < args.size()) {
        script += " " + args[i];
    }
    if (script != refreshScript) {
        std::cerr << "This stand-in of powershell runs only the proxy settings refresh script." << std::endl;
        return 1;
    }
    // Lets tests take the script's own failure path (InternetSetOption answering false).
    if (const char* fail = std::getenv("KORVANE_REFRESH_FAIL"); fail && std::string_view(fail) == "1") {
        return 1;
    }
    if (!recordRefresh()) {
        std::cerr << "Could not record the refresh in " << refreshLog().string() << std::endl;
        return 1;
    }
    return 0;
}
