// The whole-file lock on the kinds of file a lock's path may name.

#include "platform/file_lock.h"

#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane::platform {
namespace {

TEST(FileLock, OnlyARegularFileIsOpenedAndNothingBlocks) {
    testing::TempDir dir;
    const auto target = dir.path() / "target";
    std::ofstream(target) << "kept";
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(target, dir.path() / "link");
    std::filesystem::create_directory(dir.path() / "folder");
    const struct {
        const char* name;
        std::errc error; // {} when the open succeeds
    } cases[] = {
        {"new.lock", {}},
        {"target", {}},
        {"fifo", std::errc::invalid_argument},
        {"link", std::errc::too_many_symbolic_link_levels},
        {"folder", std::errc::is_a_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code error;
        const int fd = openLockFile(dir.path() / c.name, 0600, error);
        EXPECT_EQ(fd >= 0, c.error == std::errc{});
        if (c.error != std::errc{}) {
            EXPECT_EQ(error, c.error);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Never truncated; made private.
    std::ifstream kept(target);
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "kept");
    EXPECT_EQ(std::filesystem::status(dir.path() / "new.lock").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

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
    EXPECT_TRUE(tryLockWholeFile(second, error));
    ::close(second);
}

} // namespace
} // namespace korvane::platform
