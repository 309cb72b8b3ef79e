// The whole-file lock on the kinds of file a lock's path may name, in its
// two modes, and the stores' lock that takes it.

#include "platform/file_lock.h"

#include "platform/atomic_file.h"

#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {
namespace {

// The refusals come from different places: the link and the folder already fail in open(), while
// the FIFO opens and is turned away by the file type check.
TEST(FileLock, OnlyARegularFileIsOpenedAndNothingBlocks) {
    testing::TempDir dir;
    const auto target = dir.path() / "target";
    std::ofstream(target) << "kept";
    // No process has the other end of this FIFO open, so a plain blocking open for reading or
    // writing alone would hang the test.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(target, dir.path() / "link");
    std::filesystem::create_directory(dir.path() / "folder");
    const struct {
        const char* name;
        std::errc error; // {} when the open succeeds
        const char* reason;
    } cases[] = {
        {"new.lock", {}, ""},
        {"target", {}, ""},
        {"fifo", std::errc::invalid_argument, "it is a FIFO"},
        {"link", std::errc::too_many_symbolic_link_levels, "it is a link, which is never followed"},
        {"folder", std::errc::is_a_directory, "it is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code error;
        const int fd = openLockFile(dir.path() / c.name, 0600, error);
        EXPECT_EQ(fd >= 0, c.error == std::errc{});
        // The reason is checked only for refused names, since lockFileRefusal explains a failure
        // that has already happened.
        if (c.error != std::errc{}) {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(lockFileRefusal(dir.path() / c.name, error), c.reason);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Never truncated; made private.
    std::ifstream kept(target);
    // "target" was opened with O_CREAT in the loop; its content must have survived that.
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "kept");
    // The mode passed to openLockFile applies to a file it creates, here 0600.
    EXPECT_EQ(std::filesystem::status(dir.path() / "new.lock").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Classic fcntl locks belong to the process, so the second attempt would succeed with them; this
// holds the code to locks owned by each open file.
TEST(FileLock, TwoOpensOfOneProcessExcludeEachOtherUntilTheFirstCloses) {
    testing::TempDir dir;
    const auto path = dir.path() / "a.lock";
    std::error_code error;
    const int first = openLockFile(path, 0600, error);
    const int second = openLockFile(path, 0600, error);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_TRUE(tryLockWholeFile(first, error));
    EXPECT_FALSE(tryLockWholeFile(second, error));
    EXPECT_EQ(error, std::errc::resource_unavailable_try_again);
    ::close(first);
    // The same descriptor that was just refused gets the lock, with nothing but the close in
    // between.
    EXPECT_TRUE(tryLockWholeFile(second, error));
    ::close(second);
}

// Two shared locks coexist, and the exclusive one has to wait for both to go.
TEST(FileLock, SharedHoldersExcludeOnlyAnExclusiveOne) {
    testing::TempDir dir;
    const auto path = dir.path() / "a.lock";
    std::error_code error;
    int fds[3];
    for (int& fd : fds) {
        fd = openLockFile(path, 0600, error);
        ASSERT_GE(fd, 0);
    }
    EXPECT_TRUE(tryLockWholeFile(fds[0], error, LockMode::shared));
    EXPECT_TRUE(tryLockWholeFile(fds[1], error, LockMode::shared));
    EXPECT_FALSE(tryLockWholeFile(fds[2], error));
    EXPECT_EQ(error, std::errc::resource_unavailable_try_again);
    ::close(fds[0]);
    // One shared holder is left, which is still enough to refuse the exclusive lock.
    EXPECT_FALSE(tryLockWholeFile(fds[2], error));
    ::close(fds[1]);
    EXPECT_TRUE(tryLockWholeFile(fds[2], error));
    // The reverse direction: with fds[2] holding the exclusive lock, a newcomer is refused even in
    // shared mode.
    const int late = openLockFile(path, 0600, error);
    EXPECT_FALSE(tryLockWholeFile(late, error, LockMode::shared));
    ::close(late);
    ::close(fds[2]);
}

// The stores' read-modify-write lock refuses what every lock refuses, at
// once and saying why, and never writes through a link.
TEST(FileLock, TheStoresLockRefusesALinkOrAFifoWithoutBlocking) {
    // FileLock derives the lock's name from the store's, so each case plants its obstacle under
    // "<store>.lock" before the lock is taken.
    testing::TempDir dir;
    const auto elsewhere = dir.path() / "elsewhere";
    std::ofstream(elsewhere) << "kept";
    const struct {
        const char* name;
        // Takes the lock's path and creates the obstacle there.
        std::function<void(const std::filesystem::path& lock)> make;
        const char* reason;
    } cases[] = {
        {"fifo", [](const auto& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, "it is a FIFO"},
        {"link to a device", [](const auto& lock) { std::filesystem::create_symlink("/dev/null", lock); },
         "it is a link, which is never followed"},
        {"link to a file", [&](const auto& lock) { std::filesystem::create_symlink(elsewhere, lock); },
         "it is a link, which is never followed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a folder of its own, so the same store name can be used without the
        // obstacles colliding.
        const auto store = dir.path() / c.name / "store.json";
        std::filesystem::create_directories(store.parent_path());
        const std::filesystem::path lock = store.string() + ".lock";
        c.make(lock);
        try {
            const FileLock held(store);
            // Reached only if the constructor returns, meaning that the obstacle was accepted as a
            // lock file.
            ADD_FAILURE() << "taken";
        } catch (const std::system_error& error) {
            // The message must name the lock file and not just the store, so that a reader knows
            // which path to look at.
            EXPECT_NE(std::string(error.what()).find(lock.string()), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
    }
    // The link to this file was refused, so its content must be as written at the start.
    std::ifstream kept(elsewhere);
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "kept");
    // A lock of an ordinary store is taken, and excludes a second one.
    const auto store = dir.path() / "plain.json";
    // Held until the end of the test, so the attempt below meets a live lock.
    const FileLock held(store);
    std::error_code error;
    const int other = openLockFile(store.string() + ".lock", 0600, error);
    // A separate open of the same lock file is refused although it comes from the same process and
    // thread.
    EXPECT_FALSE(tryLockWholeFile(other, error));
    ::close(other);
}

} // namespace
} // namespace korvane::platform
