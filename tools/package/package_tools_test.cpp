// The packaging tools as a packager runs them.

#include "platform/update/installed_manifest.h"
#include "platform/update/install_location.h"
#include "platform/update/testing/child_process.h"
#include "tools/testsupport/test_env.h"

#include <fstream>
#include <gtest/gtest.h>

#include <unistd.h>

namespace korvane::packaging {
namespace {

using update::testing::runToEnd;

// Set at build time; the tests start the built programs from here and judge them by exit code and
// by the files they leave.
const std::filesystem::path platformBin = KORVANE_PLATFORM_BIN_DIR;

// Follows one package from the build tree to an installed program, then tries the refusals. Exit
// code 1 is an error thrown while working, 2 a wrong argument count.
TEST(PackageToolsTest, PacksABuildTreeAndInstallsItFresh) {
    korvane::testing::TempDir dir;
    std::filesystem::create_directories(dir / "tree/lib");
    std::ofstream(dir / "tree/program") << "#!/bin/sh\necho hello\n";
    // The execute bit set here has to survive both packing and unpacking; the X_OK check on
    // current/program proves it.
    std::filesystem::permissions(dir / "tree/program", std::filesystem::perms(0755));
    std::ofstream(dir / "tree/lib/data.txt") << "data";

    ASSERT_EQ(runToEnd(platformBin / "korvane-pack",
                       {"Korvane.Desktop", "1.0.0", (dir / "tree").string(), dir.path().string()}),
              0);
    const auto package = dir / "Korvane.Desktop-1.0.0-full.nupkg";
    ASSERT_TRUE(std::filesystem::is_regular_file(package));

    const auto root = dir / "installed";
    // Without a third argument the installer copies the updater that lies beside it, so one must
    // exist in platformBin.
    ASSERT_EQ(runToEnd(platformBin / "korvane-install", {package.string(), root.string()}), 0);
    EXPECT_EQ(::access((root / "update").c_str(), X_OK), 0);
    EXPECT_TRUE(std::filesystem::is_directory(root / "packages"));
    // The link holds a relative name, not a path through root.
    EXPECT_EQ(std::filesystem::read_symlink(root / "current"), "app-1.0.0");
    EXPECT_EQ(::access((root / "current/program").c_str(), X_OK), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "app-1.0.0/lib/data.txt"));
    const auto manifest = update::InstalledManifest::read(root / "current/app.nuspec");
    EXPECT_EQ(manifest.packageId, "Korvane.Desktop");
    EXPECT_EQ(manifest.version.toString(), "1.0.0");
    // Starting from a program inside the version folder, the locator must find its way back to the
    // root.
    EXPECT_EQ(update::locateInstallation(root / "app-1.0.0/program").rootDir, root);

    // Not over an existing installation, and not from bad input.
    EXPECT_EQ(runToEnd(platformBin / "korvane-install", {package.string(), root.string()}), 1);
    // In turn: a missing part, a pre-release, build metadata and a leading zero. The last two
    // numbers of "01.0.0" are fine; the "01" alone spoils it.
    for (const char* version : {"1.0", "1.0.0-beta", "1.0.0+5", "01.0.0"}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(runToEnd(platformBin / "korvane-pack",
                           {"Korvane.Desktop", version, (dir / "tree").string(), dir.path().string()}),
                  1);
    }
    // The slash is outside the letters, digits, dots, dashes and underscores an id may hold.
    EXPECT_EQ(runToEnd(platformBin / "korvane-pack",
                       {"Korvane/Desktop", "1.0.0", (dir / "tree").string(), dir.path().string()}),
              1);
    EXPECT_EQ(runToEnd(platformBin / "korvane-pack", {}), 2);
}

// The link is examined without being followed, so the outcome does not depend on its target.
TEST(PackageToolsTest, RefusesToPackALink) {
    korvane::testing::TempDir dir;
    std::filesystem::create_directories(dir / "tree");
    std::filesystem::create_symlink("/etc/passwd", dir / "tree/link");
    EXPECT_EQ(runToEnd(platformBin / "korvane-pack",
                       {"Korvane.Desktop", "1.0.0", (dir / "tree").string(), dir.path().string()}),
              1);
    // The refusal comes before the rename, so no file may appear under the final name.
    EXPECT_FALSE(std::filesystem::exists(dir / "Korvane.Desktop-1.0.0-full.nupkg"));
}

} // namespace
} // namespace korvane::packaging
