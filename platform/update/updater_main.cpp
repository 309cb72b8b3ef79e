// The updater program: waits for the program that scheduled an update to
// end, then applies the package to its installation. It never starts the
// program again.
//
//   update apply --package <file> --size <bytes> --sha256 <hex>
//                --wait-pid <pid> --wait-start <ticks> --root <folder> --packages <folder>
//
// The package is checked against its length and SHA-256 on the descriptor it
// is extracted from: a file put under its name after the library's check is
// refused.

#include "platform/update/process_identity.h"
#include "platform/update/safe_files.h"
#include "platform/update/update_error.h"
#include "platform/update/version_installer.h"

#include <charconv>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>

namespace {

bool parseNumber(const std::string& text, std::uint64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

int usage() {
    std::cerr << "usage: update apply --package <file> --size <bytes> --sha256 <hex> --wait-pid <pid> "
                 "--wait-start <ticks> --root <folder> --packages <folder>\n";
    return 2;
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
    if (!parseNumber(options["--wait-pid"], pid) || !parseNumber(options["--wait-start"], started) ||
        !parseNumber(options["--size"], size) || !korvane::update::isSha256Text(options["--sha256"]) ||
        pid > static_cast<std::uint64_t>(INT32_MAX)) {
        return usage();
    }
    try {
        korvane::update::waitForProcessExit(static_cast<pid_t>(pid), started);
        korvane::update::applyPackage(options["--root"], options["--package"], {size, options["--sha256"]});
        std::cerr << "update: applied " << options["--package"] << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "update: " << e.what() << '\n';
        return 1;
    }
}
