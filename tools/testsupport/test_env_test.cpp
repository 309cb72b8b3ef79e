/*
 * Checks that TempDir cleans up a folder that is not empty, and that the certificate files exist
 * with content.
 */
#include "tools/testsupport/test_env.h"

#include <fstream>
#include <gtest/gtest.h>

namespace korvane::testing {
namespace {

TEST(TempDir, IsRemovedWithItsContent) {
    std::filesystem::path kept;
    {
        TempDir dir;
        kept = dir.path();
        // The unnamed stream closes at the end of this statement, so the file is written before
        // the check below.
        std::ofstream(dir / "file") << "x";
        std::filesystem::create_directory(dir / "sub");
        ASSERT_TRUE(std::filesystem::exists(dir / "file"));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TestCerts, AreMadeByTheBuild) {
    for (const char* name : {"ca.crt", "server.crt", "server.key"}) {
        SCOPED_TRACE(name);
        EXPECT_GT(std::filesystem::file_size(testCertsDir() / name), 0U);
    }
}

} // namespace
} // namespace korvane::testing
