/*
 * Tests the request protocol at three levels: answerNativeUpdateRequest against a test
 * installation in a temporary folder, answerAtBoundary with locators that throw, and the built
 * library loaded at run time. The fixture makes a new installation for each test, and its call
 * helper fills placeholders in the request with real paths and the real digest. Where a test names
 * a reason, it pins down which check refused the request, since the public text is the same for
 * nearly all failures. The lock tests work on the same lock file as the code under test.
 */
#include "updater/call_interface.h"

#include "platform/update/safe_files.h"
#include "platform/update/update_error.h"
#include "tools/testsupport/test_env.h"
#include "updater/install_context.h"
#include "updater/testing/test_installation.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace korvane::updater {
namespace {

using testing::emptySha256;
using testing::packageContent;
using testing::writeFile;

// Written out and not built from the header's constant, so a change to the public wording makes
// these tests fail.
const std::string genericText =
    R"({"error":"Native update validation failed. Check installation permissions and retry."})";

// The search goes on after the inserted text, so a replacement that contains the searched text
// does not loop. The searched text must not be empty, as an empty one matches everywhere.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The object itself is the first level, so depth 127 means 126 arrays inside it. The depth must be
// at least 1: with 0 the count would turn into a huge unsigned number.
std::string nested(int depth) {
    return R"({"method":"identity","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// An installation of 1.2.0, a package file and an empty file beside it.
class CallInterfaceTest : public ::testing::Test {
protected:
    // Runs before each test, so a test may delete or replace parts of the installation without
    // harming the next.
    void SetUp() override {
        installation_ = testing::makeInstallation(dir_.path());
        writeFile(dir_ / "p.nupkg", packageContent);
        writeFile(dir_ / "empty", "");
    }

    // Takes the request by value because the placeholders are replaced in place. No value at all
    // stands for a null pointer, which is different from an empty text.
    NativeUpdateResponse call(std::optional<std::string> request) const {
        if (!request) {
            return answerNativeUpdateRequest(nullptr, [this] { return installation_.executable; });
        }
        // The paths go into JSON strings as they are, so the temporary folder's path must hold no
        // quote or backslash.
        replaceAll(*request, "$PKG", (dir_ / "p.nupkg").string());
        replaceAll(*request, "$EMPTY", (dir_ / "empty").string());
        replaceAll(*request, "$SHA", update::sha256Hex(packageContent));
        return answerNativeUpdateRequest(request->c_str(), [this] { return installation_.executable; });
    }

    [[nodiscard]] std::filesystem::path lockPath() const { return installation_.staging() / installLockName; }

    korvane::testing::TempDir dir_;
    testing::TestInstallation installation_;
};

TEST_F(CallInterfaceTest, AnswersRequestsByTheRules) {
    // The members are expected in byte order of their names, because the response is built on a
    // sorted map.
    const std::string identity = R"({"result":{"install":true,"packageId":"Korvane.Test","version":"1.2.0"}})";
    const std::string empty = R"({"result":{}})";
    // The 13 must equal the size of packageContent; if that content changes, each request with
    // this number has to change too.
    const std::string release = R"("release":{"artifact":{"byteLength":13,"sha256":"$SHA"}})";
    // A case satisfies the checks before the one it aims at, so its reason also proves the order.
    // "No release" has a good path and so reaches the size check; "capital Identity" is not known
    // as identity and stops at the missing path. The numbers 13.0 and 1e3 are parsed as floating
    // point and -0 as a signed integer, so all of them fail as sizes, though 13.0 equals the right
    // length.
    const struct {
        const char* what;
        std::optional<std::string> request;
        std::string response;
        std::string reason;
    } cases[] = {
        {"null", std::nullopt, R"({"error":"Missing request"})", "Missing request"},
        {"empty text", "", genericText, "Request is not valid JSON"},
        {"empty array", "[]", genericText, "Missing method"},
        {"empty object", "{}", genericText, "Missing method"},
        {"method not a string", R"({"method":1})", genericText, "Missing method"},
        {"identity", R"({"method":"identity"})", identity, ""},
        {"identity and a line feed", "{\"method\":\"identity\"}\n", identity, ""},
        {"identity and JSON whitespace", "{\"method\":\"identity\"} \t\r\n", identity, ""},
        {"identity and a letter", "{\"method\":\"identity\"}x", genericText, "Request is not valid JSON"},
        {"identity and a second value", "{\"method\":\"identity\"} {}", genericText, "Request is not valid JSON"},
        {"invalid UTF-8", "{\"method\":\"identity\",\"x\":\"\xff\"}", genericText, "Request is not valid UTF-8"},
        {"depth 127", nested(127), identity, ""},
        {"depth 128", nested(128), genericText, "Request nests too deeply"},
        {"brackets inside strings do not nest", R"({"method":"identity","x":")" + std::string(200, '[') + "\"}",
         identity, ""},
        {"capital Identity", R"({"method":"Identity"})", genericText, "Missing package path"},
        {"prepare without path", R"({"method":"prepare",)" + release + "}", genericText, "Missing package path"},
        {"path not a string", R"({"method":"prepare","path":1,)" + release + "}", genericText, "Missing package path"},
        {"path cut by a NUL", R"({"method":"prepare","path":"$PKG\u0000.other",)" + release + "}", genericText,
         "Missing package path"},
        {"no release", R"({"method":"prepare","path":"$PKG"})", genericText, "Invalid size"},
        {"release not an object", R"({"method":"prepare","path":"$PKG","release":"x"})", genericText, "Invalid size"},
        {"byteLength 1.0",
         R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":13.0,"sha256":"$SHA"}}})",
         genericText, "Invalid size"},
        {"byteLength 1e3",
         R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":1e3,"sha256":"$SHA"}}})", genericText,
         "Invalid size"},
        {"byteLength -1",
         R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":-1,"sha256":"$SHA"}}})", genericText,
         "Invalid size"},
        {"byteLength -0",
         R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":-0,"sha256":"$SHA"}}})", genericText,
         "Invalid size"},
        {"byteLength text",
         R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":"13","sha256":"$SHA"}}})",
         genericText, "Invalid size"},
        {"byteLength beyond 64 bits",
         R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":18446744073709551616,"sha256":"$SHA"}}})",
         genericText, "Invalid size"},
        {"byteLength at 64 bits",
         R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":18446744073709551615,"sha256":"$SHA"}}})",
         genericText, "Invalid package length or path"},
        {"no hash", R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":13}}})", genericText,
         "Missing hash"},
        {"hash not a string",
         R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":13,"sha256":7}}})", genericText,
         "Missing hash"},
        {"hash of 63 digits",
         R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":13,"sha256":")" +
             std::string(63, 'a') + "\"}}}",
         genericText, "Invalid hash"},
        {"hash of 65 digits",
         R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":13,"sha256":")" +
             std::string(65, 'a') + "\"}}}",
         genericText, "Invalid hash"},
        {"hash with a g",
         R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":13,"sha256":")" +
             std::string(63, 'a') + "g\"}}}",
         genericText, "Invalid hash"},
        {"upper-case hash",
         R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":13,"sha256":")" +
             [] {
                 // The same digest in capitals: it has 64 valid digits but does not match, because
                 // the comparison respects letter case.
                 std::string d = update::sha256Hex(packageContent);
                 for (auto& c : d) {
                     // toupper is undefined for negative values, which a plain char can have,
                     // hence the cast to unsigned char first.
                     c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                 }
                 return d;
             }() +
             "\"}}}",
         genericText, "Invalid package checksum"},
        {"prepare", R"({"method":"prepare","path":"$PKG",)" + release + "}", empty, ""},
        {"prepare of an empty file",
         R"({"method":"prepare","path":"$EMPTY","release":{"artifact":{"byteLength":0,"sha256":")" + emptySha256 +
             "\"}}}",
         empty, ""},
        {"unknown method with a matching file", R"({"method":"frobnicate","path":"$PKG",)" + release + "}", genericText,
         "Unknown operation"},
        {"install without version", R"({"method":"install","path":"$PKG",)" + release + "}", genericText,
         "Missing version"},
        {"install with a pre-release version",
         R"({"method":"install","path":"$PKG","release":{"displayVersion":"1.3.0-beta","artifact":{"byteLength":13,"sha256":"$SHA"}}})",
         genericText, "Unsafe package identity"},
        {"install of the installed version",
         R"({"method":"install","path":"$PKG","release":{"displayVersion":"1.2.0","artifact":{"byteLength":13,"sha256":"$SHA"}}})",
         genericText, "No strictly newer package"},
    };
    // The cases share one installation. This works because none of the install cases gets through,
    // so the version stays at 1.2.0 for all of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto response = call(c.request);
        EXPECT_EQ(response.text, c.response);
        EXPECT_EQ(response.reason, c.reason);
    }
}

TEST_F(CallInterfaceTest, EveryMethodCreatesAMissingStagingFolder) {
    // The prepare request has no path and fails, but only after the folder has been made and the
    // lock taken.
    for (const char* request : {R"({"method":"identity"})", R"({"method":"prepare"})"}) {
        SCOPED_TRACE(request);
        // Removed before each request, so each one has to make the folder by itself.
        std::filesystem::remove_all(installation_.staging());
        (void)call(std::string(request));
        EXPECT_TRUE(std::filesystem::is_directory(installation_.staging()));
    }
    // Depends on prepare being the last request: it makes the lock file before it finds the path
    // missing, while identity takes no lock and would leave none.
    EXPECT_TRUE(std::filesystem::is_regular_file(lockPath()));
}

TEST_F(CallInterfaceTest, OutsideAnInstallationEveryCallFails) {
    for (const char* request : {R"({"method":"identity"})", R"({"method":"prepare"})"}) {
        SCOPED_TRACE(request);
        // The locator works but points to a place with no installation around it, so the call
        // fails before the method makes a difference.
        const auto response = answerNativeUpdateRequest(request, [this] { return dir_ / "elsewhere" / "program"; });
        EXPECT_EQ(response.text, genericText);
    }
}

TEST_F(CallInterfaceTest, ALinkedStagingFolderFailsEveryCall) {
    std::filesystem::create_directories(dir_ / "elsewhere");
    // Possible only because the staging folder does not exist yet after SetUp; the link takes its
    // place.
    std::filesystem::create_directory_symlink(dir_ / "elsewhere", installation_.staging());
    for (const char* request : {R"({"method":"identity"})", R"({"method":"prepare"})"}) {
        SCOPED_TRACE(request);
        const auto response = call(std::string(request));
        EXPECT_EQ(response.text, genericText);
        EXPECT_EQ(response.reason, "Unsafe staging directory");
    }
    // Nothing may be written through the link, not even a lock file.
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "elsewhere"));
}

TEST_F(CallInterfaceTest, AMissingManifestFailsIdentity) {
    // Takes away the manifest of the installed version, the file that identity reads its answer
    // from.
    std::filesystem::remove(installation_.root / "app-1.2.0" / "app.nuspec");
    EXPECT_EQ(call(R"({"method":"identity"})").text, genericText);
}

TEST_F(CallInterfaceTest, RefusesALockFileThatIsNoRegularFile) {
    const std::string prepare =
        R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":13,"sha256":"$SHA"}}})";
    // Each place function puts something other than a regular file where the lock belongs. They
    // are plain function pointers, so the lambdas cannot capture and get both paths as arguments.
    // Opening a FIFO can block until its other end is opened, so that case also shows that the
    // call comes back.
    const struct {
        const char* what;
        void (*place)(const std::filesystem::path& lock, const std::filesystem::path& outside);
        const char* reason; // empty: any system error
    } cases[] = {
        {"dangling link", [](const auto& lock, const auto& outside) { std::filesystem::create_symlink(outside, lock); },
         "Unsafe lock file"},
        {"link to a file",
         [](const auto& lock, const auto& outside) {
             writeFile(outside, "");
             std::filesystem::create_symlink(outside, lock);
         },
         "Unsafe lock file"},
        {"folder", [](const auto& lock, const auto&) { std::filesystem::create_directory(lock); }, ""},
        {"FIFO", [](const auto& lock, const auto&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case put in place, including its lock file.
        std::filesystem::remove_all(installation_.staging());
        std::filesystem::remove(dir_ / "outside-lock");
        // Makes the staging folder again without making a lock file, since identity takes no lock.
        // A prepare here would create a regular file and place would find the name taken.
        ASSERT_TRUE(call(R"({"method":"identity"})").reason.empty());
        c.place(lockPath(), dir_ / "outside-lock");
        const auto response = call(prepare);
        EXPECT_EQ(response.text, genericText);
        // For a folder or a FIFO the reason is a system text, so only the general response is
        // compared.
        if (*c.reason != '\0') {
            EXPECT_EQ(response.reason, c.reason);
        }
        // The link's target must be missing or still empty: no content may reach it through the
        // lock file's name.
        EXPECT_FALSE(std::filesystem::exists(dir_ / "outside-lock") &&
                     std::filesystem::file_size(dir_ / "outside-lock") != 0);
    }
    // With the obstacle gone the same request succeeds, so it was the lock file and not the
    // request that made it fail.
    std::filesystem::remove_all(installation_.staging());
    EXPECT_EQ(call(prepare).text, R"({"result":{}})");
}

TEST_F(CallInterfaceTest, ALockHeldByAnotherThreadFailsAtOnceButNotIdentity) {
    const std::string prepare =
        R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":13,"sha256":"$SHA"}}})";
    ASSERT_EQ(call(prepare).text, R"({"result":{}})"); // creates the lock file

    std::mutex mutex;
    std::condition_variable changed;
    bool locked = false;
    bool done = false;
    // Stands in for a second operation, with its own handle on the lock file. Both sides run in
    // one process, so the lock has to belong to the open file; locks owned by the process, as from
    // plain fcntl, would not conflict here.
    std::thread holder([&] {
        std::error_code ec;
        update::FileHandle file = update::openLockFile(lockPath(), ec);
        const bool got = !ec && update::tryLockWholeFile(file.get(), ec);
        std::unique_lock guard(mutex);
        locked = got;
        changed.notify_all();
        // Waiting gives up the mutex but not the file lock. The file stays open, and so locked,
        // until the lambda ends.
        changed.wait(guard, [&] { return done; });
    });
    {
        std::unique_lock guard(mutex);
        // The condition is tested before sleeping, so it does no harm if the holder signals before
        // this thread starts to wait.
        changed.wait(guard, [&] { return locked; });
    }
    const auto held = call(prepare);
    EXPECT_EQ(held.text, genericText);
    // Part of the system's text for a lock that is taken. It shows that the call gave up because
    // of the lock and not because of the request.
    EXPECT_NE(held.reason.find("temporarily unavailable"), std::string::npos) << held.reason;
    // Identity must still answer, as it takes no lock.
    EXPECT_EQ(call(R"({"method":"identity"})").reason, "");
    {
        std::unique_lock guard(mutex);
        // Changed under the mutex, so the holder cannot miss it between testing its condition and
        // going to sleep.
        done = true;
        changed.notify_all();
    }
    // Once the thread has ended its handle is closed and the lock is free, so the last call has to
    // come after this.
    holder.join();
    EXPECT_EQ(call(prepare).text, R"({"result":{}})");
}

TEST_F(CallInterfaceTest, AFailedCallReleasesTheLock) {
    (void)call(R"({"method":"prepare"})");
    std::error_code ec;
    // A second handle on the same file: it gets the lock only if the failed call above, which
    // stopped at the missing path while holding it, has let go.
    update::FileHandle file = update::openLockFile(lockPath(), ec);
    ASSERT_FALSE(ec);
    EXPECT_TRUE(update::tryLockWholeFile(file.get(), ec));
}

TEST_F(CallInterfaceTest, ManyCallsOfEveryKindLeaveNothingBehind) {
    // Run under the sanitizers: a leak on any path fails the program at exit.
    const std::string requests[] = {
        R"({"method":"identity"})",
        R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":13,"sha256":"$SHA"}}})",
        R"({"method":"prepare","path":"$PKG","release":{"artifact":{"byteLength":1.5}}})",
        "{\"method\":\"identity\",\"x\":\"\xc3\"}",
        nested(200),
        "[1,2,{\"a\":[",
        R"({"method":"nope","path":"$EMPTY","release":{"artifact":{"byteLength":0,"sha256":")" + emptySha256 + "\"}}}",
    };
    // Seven requests in 300 rounds make 2100 calls. They end at different stages: success, size
    // check, UTF-8 check, nesting limit, syntax error and unknown operation, so the clean-up of
    // each of these paths is run.
    for (int i = 0; i < 300; ++i) {
        for (const auto& request : requests) {
            EXPECT_FALSE(call(request).text.empty());
        }
    }
}

// The first two faults are not the updater's own error type, so they pass through to the boundary.
// An UpdateError is caught further in and gives the general text instead. The request is a valid
// one, because the locator is asked only after parsing.
TEST(CallBoundaryTest, AFaultInsideBecomesTheSafeFailure) {
    const struct {
        const char* what;
        std::function<std::filesystem::path()> executable;
        std::string response;
    } cases[] = {
        {"out of memory", []() -> std::filesystem::path { throw std::bad_alloc(); },
         R"({"error":"Native updater failed safely."})"},
        {"a foreign exception", []() -> std::filesystem::path { throw 42; },
         R"({"error":"Native updater failed safely."})"},
        {"a framework failure", []() -> std::filesystem::path { throw update::UpdateError("no path"); }, genericText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answerAtBoundary(R"({"method":"identity"})", c.executable), c.response);
    }
    // The request is refused before the executable is looked at.
    EXPECT_EQ(answerAtBoundary(nullptr, []() -> std::filesystem::path { throw 42; }), R"({"error":"Missing request"})");
}

TEST(NativeExportsTest, ManyCallsThroughTheLibraryNeverFailOpen) {
    // RTLD_NOW resolves all symbols while loading, so a missing one fails here and not in the
    // middle of a call. RTLD_LOCAL keeps the library's symbols out of later lookups by other
    // libraries.
    void* library = ::dlopen(testing::libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    // The compiler cannot check a symbol looked up by name, so both function types here must be
    // kept equal to the library's by hand.
    const auto call = reinterpret_cast<char* (*)(const char*)>(::dlsym(library, "korvane_update_call"));
    const auto release = reinterpret_cast<void (*)(char*)>(::dlsym(library, "korvane_update_free"));
    ASSERT_NE(call, nullptr);
    ASSERT_NE(release, nullptr);
    // This test program is not installed, so even identity fails.
    const struct {
        const char* request;
        std::string response;
    } cases[] = {
        {nullptr, R"({"error":"Missing request"})"},
        {"", genericText},
        {R"({"method":"identity"})", genericText},
        {R"({"method":"prepare"})", genericText},
        {"\xff\xfe", genericText},
    };
    // 500 rounds of five requests make 2500 calls through the exported functions, with the same
    // answer expected each time.
    for (int i = 0; i < 500; ++i) {
        for (const auto& c : cases) {
            char* response = call(c.request);
            ASSERT_NE(response, nullptr);
            // Reads up to the closing NUL, so the response must be compared before it is released.
            EXPECT_EQ(std::string(response), c.response);
            // The caller owns each response and gives it back through the library's own function,
            // since the test program's allocator may be a different one.
            release(response);
        }
    }
    // Releasing null must do nothing, so a caller need not test for it.
    release(nullptr);
    ::dlclose(library);
}

} // namespace
} // namespace korvane::updater
