/*
 * Exercises processStartup with bare argument lists, with a hook, and on installation folders
 * built in a temporary directory. The tests share the process environment, so each one sets or
 * unsets the debugging variable before it calls; a leftover value would turn exitProcess into
 * continueRunning.
 */
#include "platform/update/startup_processor.h"

#include "platform/update/safe_files.h"
#include "platform/update/testing/raw_package.h"
#include "platform/update/version_installer.h"
#include "tools/package/fresh_install.h"
#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvane::update {
namespace {

TEST(StartupProcessorTest, EndsTheProcessOnALifecycleSwitchInAnyCase) {
    ::unsetenv(startupDebugVariable);
    // The "--korvane-installed" row shows that a longer word starting with a switch does not
    // count, and the "--other" row that a switch in second place is ignored.
    const struct {
        std::vector<std::string> arguments;
        StartupOutcome outcome;
    } cases[] = {
        {{}, StartupOutcome::continueRunning},
        {{"--korvane-install", "1.2.0"}, StartupOutcome::exitProcess},
        {{"--KORVANE-Install"}, StartupOutcome::exitProcess},
        {{"--korvane-updated", "1.3.0"}, StartupOutcome::exitProcess},
        {{"--korvane-obsolete", "1.2.0"}, StartupOutcome::exitProcess},
        {{"--korvane-uninstall"}, StartupOutcome::exitProcess},
        {{"--korvane-installed"}, StartupOutcome::continueRunning},
        {{"--other", "--korvane-install"}, StartupOutcome::continueRunning},
        {{"korvane-install"}, StartupOutcome::continueRunning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front());
        EXPECT_EQ(processStartup(StartupOptions{c.arguments, {}, {}}), c.outcome);
    }
}

TEST(StartupProcessorTest, RunsTheSwitchHookWithItsVersion) {
    ::unsetenv(startupDebugVariable);
    std::string seen;
    StartupOptions options{{"--Korvane-Updated", "1.3.0"}, {}, {}};
    // The key is lower case while the argument is in mixed case, so the hook is found only if the
    // argument is lower-cased before the lookup.
    options.hooks["--korvane-updated"] = [&](const std::string& version) { seen = version; };
    EXPECT_EQ(processStartup(options), StartupOutcome::exitProcess);
    EXPECT_EQ(seen, "1.3.0");
}

TEST(StartupProcessorTest, TheDebuggingVariableKeepsTheProcessRunning) {
    ::setenv(startupDebugVariable, "1", 1);
    // With the variable unset, this same call would give exitProcess.
    EXPECT_EQ(processStartup(StartupOptions{{"--korvane-install"}, {}, {}}), StartupOutcome::continueRunning);
    ::unsetenv(startupDebugVariable);
}

// Every start cleans what a killed update left, but never the folder it runs
// from or one another program runs from, and never while an update holds the
// installation.
TEST(StartupProcessorTest, AStartRemovesVersionsThatCurrentDoesNotNameButItsOwn) {
    ::unsetenv(startupDebugVariable);
    korvane::testing::TempDir dir;
    testing::writeRawPackage(dir / "p.nupkg", {{"app.nuspec", testing::manifestXml("Korvane.Test", "1.2.0")}});
    testing::writeRawPackage(dir / "update-stand-in", {{"x", "x"}});
    // Each round installs into its own root folder, so what the first leaves behind cannot affect
    // the second.
    for (const bool updateRunning : {true, false}) {
        SCOPED_TRACE(updateRunning ? "while an update holds the installation" : "no update running");
        const std::filesystem::path root = dir / (updateRunning ? "held" : "free");
        packaging::installFresh(dir / "p.nupkg", root, dir / "update-stand-in");
        // Version 1.2.0 is the installed one, so all of these are leftovers. Two have a reason to
        // stay: app-1.1.0 as the running version and app-1.1.5 as one in use.
        for (const char* stale : {"app-1.0.0", "app-1.1.0", "app-1.1.5", ".incoming-abc123"}) {
            std::filesystem::create_directories(root / stale);
        }
        // Stands for another program running from app-1.1.5, so the handle has to stay open across
        // processStartup.
        const FileHandle inUse = holdVersionFolder(root / "app-1.1.5");
        ASSERT_TRUE(inUse.valid());
        std::error_code ec;
        FileHandle lock = openLockFile(root / "update.lock", ec);
        ASSERT_FALSE(ec);
        if (updateRunning) {
            // The lock file is opened in both rounds but locked in one, so a difference between
            // them comes from the lock and not from the file's presence.
            ASSERT_TRUE(tryLockWholeFile(lock.get(), ec));
        }
        InstallLocation running;
        running.rootDir = root;
        // Deliberately not the installed 1.2.0: app-1.1.0 can then survive only as the caller's
        // own folder.
        running.currentVersionDir = root / "app-1.1.0";
        EXPECT_EQ(processStartup(StartupOptions{{}, {}, running}), StartupOutcome::continueRunning);

        EXPECT_TRUE(std::filesystem::exists(root / "app-1.1.0"));
        EXPECT_TRUE(std::filesystem::exists(root / "app-1.1.5"));
        // updateRunning doubles as the expected value: the leftovers stay while the lock is held
        // and are gone otherwise.
        EXPECT_EQ(std::filesystem::exists(root / "app-1.0.0"), updateRunning);
        EXPECT_EQ(std::filesystem::exists(root / ".incoming-abc123"), updateRunning);
        EXPECT_EQ(currentManifest(root).version.toString(), "1.2.0");
    }
}

} // namespace
} // namespace korvane::update
