/*
 * Checks prepareStartup against a dummy installation of version 1.2.0 that SetUp makes anew in a
 * temporary folder for each test. One test compares the returned options field by field, one walks
 * a table of conditions that must each give nullopt, and one starts from a path outside the
 * installation. The framework itself is not run here.
 */
#include "updater/startup_hook.h"

#include "tools/testsupport/test_env.h"
#include "updater/install_context.h"
#include "updater/testing/test_installation.h"

#include <gtest/gtest.h>

namespace korvane::updater {
namespace {

class StartupHookTest : public ::testing::Test {
protected:
    void SetUp() override { installation_ = testing::makeInstallation(dir_.path()); }

    [[nodiscard]] std::filesystem::path emptyDir() const { return installation_.staging() / bootstrapEmptyDirName; }

    korvane::testing::TempDir dir_;
    testing::TestInstallation installation_;
};

TEST_F(StartupHookTest, HandsTheArgumentsAndAnEmptyPackagesFolderToTheFramework) {
    // The mixed capitals and the two-byte characters in the last argument must come back
    // unchanged, since the whole vector is compared.
    const std::vector<std::string> arguments{"--Korvane-Install", "1.2.0", "\xc3\xa9t\xc3\xa9"};
    const auto options = prepareStartup(installation_.executable, arguments);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->arguments, arguments);
    EXPECT_TRUE(options->hooks.empty());
    EXPECT_EQ(options->locator.packagesDir, emptyDir());
    EXPECT_EQ(options->locator.rootDir, installation_.root);
    EXPECT_EQ(options->locator.manifestPath, installation_.root / "app-1.2.0" / "app.nuspec");
    EXPECT_TRUE(std::filesystem::is_directory(emptyDir()));
    EXPECT_TRUE(std::filesystem::is_empty(emptyDir()));
}

TEST_F(StartupHookTest, ReturnsWithoutTheFrameworkWhenSomethingIsOff) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        // Sets up the folder state for one case; the lambdas capture nothing, so they convert to
        // this plain function pointer.
        void (*arrange)(const std::filesystem::path& emptyDir, const std::filesystem::path& elsewhere);
    } cases[] = {
        {"a file in the empty folder",
         {"--korvane-install"},
         [](const auto& empty, const auto&) {
             std::filesystem::create_directories(empty);
             testing::writeFile(empty / "Korvane.Test-9.0.0-full.nupkg", "");
         }},
        {"a folder in the empty folder",
         {"--korvane-install"},
         [](const auto& empty, const auto&) { std::filesystem::create_directories(empty / "sub"); }},
        {"the empty folder linked elsewhere",
         {"--korvane-install"},
         [](const auto& empty, const auto& elsewhere) {
             std::filesystem::create_directories(empty.parent_path());
             std::filesystem::create_directories(elsewhere);
             std::filesystem::create_directory_symlink(elsewhere, empty);
         }},
        {"an argument with an encoded surrogate",
         {"--korvane-install", "\xed\xa0\x80"},
         [](const auto&, const auto&) {}},
        {"an argument that is not UTF-8", {"\xff"}, [](const auto&, const auto&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Leftovers of the case before would cause a refusal of their own and hide what this case
        // tests. remove_all deletes a link but not its target, so the linked folder is removed
        // separately.
        std::filesystem::remove_all(installation_.staging());
        std::filesystem::remove_all(dir_ / "elsewhere");
        c.arrange(emptyDir(), dir_ / "elsewhere");
        EXPECT_FALSE(prepareStartup(installation_.executable, c.arguments));
    }
}

TEST_F(StartupHookTest, OutsideAnInstallationItDoesNothing) {
    EXPECT_FALSE(prepareStartup(dir_ / "program", {"--korvane-install"}));
    // A refusal for want of an installation must come before any folder is created beside the
    // program.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "packages"));
}

} // namespace
} // namespace korvane::updater
