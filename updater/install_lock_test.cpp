// The install lock against another process, and the library's boundary as
// the system's tools see it.

#include "platform/update/safe_files.h"
#include "platform/update/testing/child_process.h"
#include "tools/testsupport/test_env.h"
#include "updater/call_interface.h"
#include "updater/install_context.h"
#include "updater/testing/test_installation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>

namespace korvane::updater {
namespace {

using update::testing::ChildProcess;

// A forked child holds the lock while the parent calls the library, so the conflict is between two
// real processes. The same request runs before, during and after the hold, which shows that the
// lock alone decides the outcome.
TEST(InstallLockTest, ALockHeldByAnotherProcessFailsTheCallAtOnce) {
    korvane::testing::TempDir dir;
    const auto installation = testing::makeInstallation(dir.path());
    testing::writeFile(dir / "p.nupkg", "package bytes");
    // The length 13 is that of "package bytes", and the digest is taken from the same text, so the
    // request matches the file.
    const std::string prepare = R"({"method":"prepare","path":")" + (dir / "p.nupkg").string() +
                                R"(","release":{"artifact":{"byteLength":13,"sha256":")" +
                                update::sha256Hex("package bytes") + "\"}}}";
    const auto exe = [&] { return installation.executable; };
    // This call must come first: the child opens the lock file without O_CREAT and depends on it
    // being there already.
    ASSERT_EQ(answerNativeUpdateRequest(prepare.c_str(), exe).text, R"({"result":{}})");

    const std::string lockPath = (installation.staging() / installLockName).string();
    // Two pipes fix the order: the child reports through the first that it has tried to lock, and
    // waits on the second until the parent lets it go.
    int locked[2];
    int release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Plain system calls only: this is a forked copy of a threaded program.
        ::close(release[1]);
        ::close(locked[0]);
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
        // Zeroed start and length cover the whole file, and open file description locks require
        // the process id field to be 0.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const char ok = (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) ? '1' : '0';
        (void)!::write(locked[1], &ok, 1);
        // Blocks until the parent closes its write end. The child had to close its own copy of
        // that end, or end-of-file would never arrive.
        char ignored = 0;
        (void)!::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char ok = 0;
    // Waits for the child's report, so the next request cannot run before the lock is held.
    ASSERT_EQ(::read(locked[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');

    // The caller sees the general text, while the system's wording is kept in the separate reason.
    const auto held = answerNativeUpdateRequest(prepare.c_str(), exe);
    EXPECT_EQ(held.text, errorResponse(validationFailedText));
    EXPECT_NE(held.reason.find("temporarily unavailable"), std::string::npos) << held.reason;
    // Asking for the identity succeeds while the lock is held.
    EXPECT_EQ(answerNativeUpdateRequest(R"({"method":"identity"})", exe).reason, "");

    ::close(release[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(locked[0]);
    // The child has been waited for, so its descriptor is closed and the lock has gone with it.
    EXPECT_EQ(answerNativeUpdateRequest(prepare.c_str(), exe).text, R"({"result":{}})");
}

// Input is closed so that a tool reading it sees the end at once. Output is drained before the
// wait, since a child blocked on a full pipe would never exit.
std::string outputOf(const std::string& program, const std::vector<std::string>& arguments) {
    ChildProcess child(program, arguments);
    child.closeInput();
    std::string all = child.readAll();
    EXPECT_EQ(child.wait(), 0);
    return all;
}

TEST(NativeLibraryTest, ExportsOnlyItsThreeFunctionsAndLinksNoQt) {
    std::istringstream symbols(outputOf("/usr/bin/nm", {"-D", "--defined-only", testing::libraryPath().string()}));
    std::set<std::string> names;
    // A defined symbol is printed as address, kind and name, so reading three words at a time
    // keeps the columns aligned.
    for (std::string address, kind, name; symbols >> address >> kind >> name;) {
        names.insert(name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"korvane_update_bootstrap", "korvane_update_call", "korvane_update_free"}));

    const std::string dynamic = outputOf("/usr/bin/readelf", {"-d", testing::libraryPath().string()});
    // Finding a library that is expected shows that the listing is real, so the missing Qt below
    // means something.
    EXPECT_NE(dynamic.find("libzip"), std::string::npos);
    EXPECT_EQ(dynamic.find("Qt"), std::string::npos) << dynamic;
}

} // namespace
} // namespace korvane::updater
