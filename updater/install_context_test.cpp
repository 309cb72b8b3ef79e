/*
 * Runs the context lookup against throwaway installations on disk and checks both the returned
 * paths and what the lookup leaves in the staging folder. Each test builds its own temporary tree,
 * alters one thing, such as a manifest removed or a link planted, and resolves again from the
 * executable's path. The folder check is also called directly for nested paths.
 */
#include "updater/install_context.h"

#include "tools/testsupport/test_env.h"
#include "updater/testing/test_installation.h"

#include <gtest/gtest.h>

namespace korvane::updater {
namespace {

using testing::makeInstallation;

TEST(InstallContextTest, LocatesAFreshInstallationAndCreatesTheStagingFolder) {
    korvane::testing::TempDir dir;
    const auto installation = makeInstallation(dir.path());
    ASSERT_FALSE(std::filesystem::exists(installation.staging()));

    const auto context = resolveInstallContext(installation.executable);
    ASSERT_TRUE(context.ok()) << context.reason();
    EXPECT_EQ(context.value().rootDir, installation.root);
    EXPECT_EQ(context.value().updaterPath, installation.root / "update");
    EXPECT_EQ(context.value().packagesDir, installation.staging());
    EXPECT_EQ(context.value().manifestPath, installation.root / "app-1.2.0" / "app.nuspec");
    EXPECT_EQ(context.value().currentVersionDir, installation.root / "app-1.2.0");
    EXPECT_FALSE(context.value().portable);
    EXPECT_TRUE(std::filesystem::is_directory(installation.staging()));

    // An empty file is enough: the marker counts by its presence. This second lookup also finds
    // the staging folder already there and has to accept it.
    testing::writeFile(installation.root / ".portable", "");
    EXPECT_TRUE(resolveInstallContext(installation.executable).value().portable);
}

TEST(InstallContextTest, AProgramOutsideAnInstallationHasNoContext) {
    korvane::testing::TempDir dir;
    std::filesystem::create_directories(dir / "app-1.2.0");
    testing::writeFile(dir / "app-1.2.0" / "program", "");
    // In turn: a program in a version folder with no installation around it, a path where no file
    // exists, and a bare relative name.
    for (const auto& exe : {dir / "app-1.2.0" / "program", dir / "program", std::filesystem::path("program")}) {
        SCOPED_TRACE(exe.string());
        EXPECT_FALSE(resolveInstallContext(exe).ok());
    }
}

TEST(InstallContextTest, RefusesAStagingFolderThatIsNoPlainFolder) {
    const struct {
        const char* what;
        // The lambdas capture nothing, so they convert to this plain function pointer and get both
        // paths as arguments.
        void (*place)(const std::filesystem::path& staging, const std::filesystem::path& elsewhere);
    } cases[] = {
        {"link to a folder",
         [](const auto& staging, const auto& elsewhere) {
             std::filesystem::create_directories(elsewhere);
             // The target exists, so a check that followed links would see a good folder and
             // accept it.
             std::filesystem::create_directory_symlink(elsewhere, staging);
         }},
        {"dangling link", [](const auto& staging,
                             const auto& elsewhere) { std::filesystem::create_directory_symlink(elsewhere, staging); }},
        {"plain file", [](const auto& staging, const auto&) { testing::writeFile(staging, ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        korvane::testing::TempDir dir;
        const auto installation = makeInstallation(dir.path());
        c.place(installation.staging(), dir / "elsewhere");
        const auto context = resolveInstallContext(installation.executable);
        ASSERT_FALSE(context.ok());
        EXPECT_EQ(context.reason(), "Unsafe staging directory");
        // The refusal must come before anything is created through the link; for the dangling link
        // the target folder itself must still be missing.
        EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere" / installLockName));
    }
}

TEST(InstallContextTest, WithoutAVersionManifestTheBundleLayoutIsChosen) {
    korvane::testing::TempDir dir;
    const auto installation = makeInstallation(dir.path());
    // Only the manifest goes; the version folder stays, so the installation can still be located.
    std::filesystem::remove(installation.root / "app-1.2.0" / "app.nuspec");
    const auto context = resolveInstallContext(installation.executable);
    ASSERT_TRUE(context.ok());
    // Just the path is compared. The lookup returns it without testing that a file is there.
    EXPECT_EQ(context.value().manifestPath, installation.root / "Contents" / "Resources" / "app.nuspec");
}

TEST(InstallContextTest, SafeDirectoryCreatesMissingParents) {
    korvane::testing::TempDir dir;
    EXPECT_TRUE(ensureSafeDirectory(dir / "a/b/c").ok());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    // The second call takes the other branch, where an existing folder is accepted unchanged.
    EXPECT_TRUE(ensureSafeDirectory(dir / "a/b/c").ok());
}

} // namespace
} // namespace korvane::updater
