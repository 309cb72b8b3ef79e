/*
 * Turns one JSON request into one JSON response. A request is parsed, its method read, the
 * executable located and the installation resolved, in that order; then it either reads the
 * installed identity or goes through the locked path that checks a package file before preparing
 * or installing. The steps return a Result, and the first error ends the call: its text becomes
 * the internal reason, while the caller sees one general message. The code keeps no state in
 * memory between calls; concurrent operations meet at the lock file in the packages folder.
 */
#include "updater/call_interface.h"

#include "platform/bounded_json.h"
#include "platform/update/installed_manifest.h"
#include "platform/update/safe_files.h"
#include "platform/update/update_error.h"
#include "updater/install_context.h"
#include "updater/package_verification.h"
#include "updater/utf8.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <optional>

namespace korvane::updater {
namespace {

using Json = nlohmann::json; // std::map members: written in byte order of keys

// The request protocol allows 127 levels; the 128th fails.
constexpr int maxDepth = 127;

Result<Json> parseRequest(std::string_view bytes) {
    if (!isValidUtf8(bytes)) {
        return Error{"Request is not valid UTF-8"};
    }
    // Measured on the raw text before parsing, so no deeply nested value is ever built.
    if (platform::nestsDeeperThan(bytes, maxDepth)) {
        return Error{"Request nests too deeply"};
    }
    // Strict parsing: after the value only JSON whitespace may follow.
    Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    // The parser was called with exceptions off, so a syntax error, including an empty request,
    // arrives as a discarded value.
    if (value.is_discarded()) {
        return Error{"Request is not valid JSON"};
    }
    return value;
}

// A member of an object; absent when the holder is not an object.
const Json* member(const Json* holder, const char* key) {
    // Passing null through lets lookups be chained: with no "release", the lookups of "artifact"
    // and "byteLength" also give null, and one check at the end is enough.
    if (holder == nullptr || !holder->is_object()) {
        return nullptr;
    }
    const auto it = holder->find(key);
    // The pointer leads into the holder and is valid only as long as the holder lives unchanged.
    return it == holder->end() ? nullptr : &*it;
}

// Accepts both letter cases. An upper-case digest therefore passes here and is refused later, when
// the file's checksum is compared.
bool isHexDigits64(const std::string& text) {
    if (text.size() != 64) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// The whole-file lock on "korvane-install.lock", held while the object lives.
class InstallLock final {
public:
    // Fills a lock owned by the caller, so the lock lasts as long as the caller's variable and not
    // just this call.
    [[nodiscard]] static Result<std::monostate> acquire(const InstallContext& context, InstallLock& lock) {
        const std::filesystem::path path = context.packagesDir / installLockName;
        std::error_code ec;
        // A missing file gives no status and is no error here; opening the lock file creates it.
        if (const auto st = update::linkStatus(path, ec); st && S_ISLNK(st->st_mode)) {
            return Error{"Unsafe lock file"};
        }
        lock.file_ = update::openLockFile(path, ec);
        if (ec) {
            // This is the code the system gives for a link that may not be followed, so a link
            // that appears after the check above gets the same text.
            return ec == std::errc::too_many_symbolic_link_levels ? Error{"Unsafe lock file"} : systemError(ec);
        }
        // Does not wait: if another operation holds the lock, the call fails at once.
        if (!update::tryLockWholeFile(lock.file_.get(), ec)) {
            return systemError(ec);
        }
        return std::monostate{};
    }

private:
    update::FileHandle file_;
};

// Takes no lock, so it answers even while another operation holds one.
Result<Json> identity(const InstallContext& context) {
    try {
        const auto manifest = update::InstalledManifest::read(context.manifestPath);
        // Writing a string that is not valid UTF-8 to JSON throws, so the id is checked before it
        // enters the response.
        if (!isValidUtf8(manifest.packageId)) {
            return Error{"Unsafe package identity"};
        }
        return Json{{"install", true}, {"packageId", manifest.packageId}, {"version", manifest.version.toString()}};
    } catch (const update::UpdateError& e) {
        return Error{e.what()};
    }
}

// The lock comes first, then path, size, hash and the file itself, and the method last. An unknown
// method thus reports a missing path before it reports itself, and "Identity" with a capital ends
// up here.
Result<Json> checkedOperation(const InstallContext& context, const std::string& method, const Json& request,
                              const std::string& program) {
    // Must stay in this outer scope: it holds the lock through the file check and the install
    // until the function returns.
    InstallLock lock;
    if (auto locked = InstallLock::acquire(context, lock); !locked.ok()) {
        return locked.error();
    }
    const Json* path = member(&request, "path");
    // The file system would stop at a NUL and check a shorter path than the
    // one asked for.
    if (path == nullptr || !path->is_string() || path->get_ref<const std::string&>().find('\0') != std::string::npos) {
        return Error{"Missing package path"};
    }
    const Json* release = member(&request, "release");
    const Json* artifact = member(release, "artifact");
    const Json* byteLength = member(artifact, "byteLength");
    // Non-negative integers written without fraction or exponent are the
    // only numbers parsed as unsigned.
    if (byteLength == nullptr || !byteLength->is_number_unsigned()) {
        return Error{"Invalid size"};
    }
    const Json* sha256 = member(artifact, "sha256");
    if (sha256 == nullptr || !sha256->is_string()) {
        return Error{"Missing hash"};
    }
    if (!isHexDigits64(sha256->get_ref<const std::string&>())) {
        return Error{"Invalid hash"};
    }
    const std::string& packagePath = path->get_ref<const std::string&>();
    // Exact for the whole 64-bit range: 18446744073709551615 gets here, while one more is parsed
    // as a floating-point number and was refused above.
    const std::uint64_t length = byteLength->get<std::uint64_t>();
    const std::string& digest = sha256->get_ref<const std::string&>();
    if (Status verified = verifyPackageFile(packagePath, length, digest); !verified.ok()) {
        return verified.error();
    }
    // For prepare, the check above is the whole job.
    if (method == "prepare") {
        return Json::object();
    }
    if (method == "install") {
        // Read only for install, so prepare works without a version.
        const Json* displayVersion = member(release, "displayVersion");
        if (displayVersion == nullptr || !displayVersion->is_string()) {
            return Error{"Missing version"};
        }
        if (Status installed = installVerifiedPackage(context, packagePath, displayVersion->get<std::string>(), length,
                                                      digest, program);
            !installed.ok()) {
            return installed.error();
        }
        return Json::object();
    }
    return Error{"Unknown operation"};
}

// The request must not be null and must end with a NUL, since its length is found by strlen.
Result<Json> answer(const char* request, const std::function<std::filesystem::path()>& executable) {
    const auto parsed = parseRequest(std::string_view(request, std::strlen(request)));
    if (!parsed.ok()) {
        return parsed.error();
    }
    const Json& value = parsed.value();
    const Json* method = member(&value, "method");
    if (method == nullptr || !method->is_string()) {
        return Error{"Missing method"};
    }
    std::filesystem::path exe;
    // Only this error type becomes a reason; other exceptions travel on to the boundary.
    try {
        exe = executable();
    } catch (const update::UpdateError& e) {
        return Error{e.what()};
    }
    const auto context = resolveInstallContext(exe);
    if (!context.ok()) {
        return context.error();
    }
    const std::string& name = method->get_ref<const std::string&>();
    if (name == "identity") {
        return identity(context.value());
    }
    // The app ends itself after a hand-off: the updater starts the program
    // again once it has switched to the new version.
    return checkedOperation(context.value(), name, value, exe.filename().string());
}

} // namespace

std::string answerAtBoundary(const char* request, const std::function<std::filesystem::path()>& executable) {
    try {
        // Only the public text leaves here; the internal reason is dropped.
        return answerNativeUpdateRequest(request, executable).text;
    } catch (...) {
        return errorResponse(failedSafelyText);
    }
}

// Going through the JSON library escapes quotes and control characters in the text, which must be
// valid UTF-8.
std::string errorResponse(std::string_view text) {
    return Json{{"error", text}}.dump();
}

NativeUpdateResponse answerNativeUpdateRequest(const char* request,
                                               const std::function<std::filesystem::path()>& executable) {
    // Must come before answer, which measures the text. Null is the one failure here with its own
    // public text.
    if (request == nullptr) {
        return {errorResponse(missingRequestText), missingRequestText};
    }
    const auto outcome = answer(request, executable);
    if (!outcome.ok()) {
        return {errorResponse(validationFailedText), outcome.reason()};
    }
    // An empty reason marks success.
    return {Json{{"result", outcome.value()}}.dump(), {}};
}

} // namespace korvane::updater
