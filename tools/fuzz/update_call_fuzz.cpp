// Any request text that reaches the native library's call: the answer is
// always one compact JSON object with the one member "result" or "error",
// both at the C boundary (outside an installation, as this program runs) and
// for a program inside an installation made at start.

#include "platform/update/install_location.h"
#include "tools/fuzz/fuzz_check.h"
#include "updater/call_interface.h"
#include "updater/korvane_updater.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

using korvane::fuzz::require;

namespace {

std::filesystem::path installation;
std::filesystem::path installedProgram;

void requireOneMember(const std::string& response) {
    const auto parsed = nlohmann::json::parse(response, nullptr, false);
    require(parsed.is_object() && parsed.size() == 1 && (parsed.contains("result") || parsed.contains("error")));
    require(parsed.dump() == response);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/korvane-update-call-fuzz-XXXXXX";
    const char* root = ::mkdtemp(pattern);
    require(root != nullptr);
    const fs::path base(root);
    installation = base;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(installation, ignored);
    });
    const fs::path version = base / (std::string(korvane::update::versionDirPrefix) + "1.2.0");
    fs::create_directories(version);
    fs::create_directories(base / korvane::update::packagesDirName);
    std::ofstream(base / korvane::update::updaterProgramName) << "";
    installedProgram = version / "korvane_app";
    std::ofstream(installedProgram) << "";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The request is a NUL-terminated text: what follows a NUL is never read.
    const std::string request(reinterpret_cast<const char*>(data), size);
    char* answered = korvane_update_call(request.c_str());
    require(answered != nullptr);
    requireOneMember(answered);
    korvane_update_free(answered);
    requireOneMember(korvane::updater::answerAtBoundary(request.c_str(), [] { return installedProgram; }));
    return 0;
}
