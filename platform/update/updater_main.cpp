// The updater program: waits for the program that scheduled an update to
// end, then applies the package to its installation. Only when the hand-off
// names a program with --restart does it start the new version's copy of it
// once "current" names that version.
//
//   update apply --package <file> --size <bytes> --sha256 <hex>
//                --wait-pid <pid> --wait-start <ticks> --root <folder> --packages <folder>
//                [--restart <file name in the version folder>]
//
// The package is checked against its length and SHA-256 on the descriptor it
// is extracted from: a file put under its name after the library's check is
// refused.

#include "platform/update/process_identity.h"
#include "platform/update/safe_files.h"
#include "platform/update/update_error.h"
#include "platform/update/version_installer.h"

#include "platform/update/install_location.h"

#include <charconv>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace {

bool parseNumber(const std::string& text, std::uint64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

int usage() {
    std::cerr << "usage: update apply --package <file> --size <bytes> --sha256 <hex> --wait-pid <pid> "
                 "--wait-start <ticks> --root <folder> --packages <folder> [--restart <program>]\n";
    return 2;
}

// Starts the current version's program in a session of its own, with no
// arguments and this program's environment; its standard error is this log.
void restart(const std::filesystem::path& root, const std::string& name) {
    const std::string program = (root / korvane::update::currentLinkName / name).string();
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (::posix_spawn_file_actions_init(&actions) != 0 || ::posix_spawnattr_init(&attributes) != 0) {
        throw korvane::update::UpdateError("Cannot start " + program);
    }
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string argument0 = program;
    char* const argv[] = {argument0.data(), nullptr};
    pid_t child = 0;
    const int error = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        korvane::update::throwSystemError("Cannot start " + program, error);
    }
    std::cerr << "update: started " << program << " as process " << child << '\n';
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "apply" || (argc - 2) % 2 != 0) {
        return usage();
    }
    std::map<std::string, std::string> options;
    for (int i = 2; i + 1 < argc; i += 2) {
        options[argv[i]] = argv[i + 1];
    }
    for (const char* key : {"--package", "--size", "--sha256", "--wait-pid", "--wait-start", "--root", "--packages"}) {
        if (!options.contains(key)) {
            return usage();
        }
    }
    std::uint64_t pid = 0;
    std::uint64_t started = 0;
    std::uint64_t size = 0;
    const auto restartName = options.find("--restart");
    if (!parseNumber(options["--wait-pid"], pid) || !parseNumber(options["--wait-start"], started) ||
        !parseNumber(options["--size"], size) || !korvane::update::isSha256Text(options["--sha256"]) ||
        pid > static_cast<std::uint64_t>(INT32_MAX) ||
        (restartName != options.end() && !korvane::update::isPlainFileName(restartName->second))) {
        return usage();
    }
    try {
        korvane::update::waitForProcessExit(static_cast<pid_t>(pid), started);
        korvane::update::applyPackage(options["--root"], options["--package"], {size, options["--sha256"]});
        std::cerr << "update: applied " << options["--package"] << '\n';
        if (restartName != options.end()) {
            restart(options["--root"], restartName->second);
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "update: " << e.what() << '\n';
        return 1;
    }
}
