#include "platform/update/startup_processor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvane::update {
namespace {

TEST(StartupProcessorTest, EndsTheProcessOnALifecycleSwitchInAnyCase) {
    ::unsetenv(startupDebugVariable);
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
    options.hooks["--korvane-updated"] = [&](const std::string& version) { seen = version; };
    EXPECT_EQ(processStartup(options), StartupOutcome::exitProcess);
    EXPECT_EQ(seen, "1.3.0");
}

TEST(StartupProcessorTest, TheDebuggingVariableKeepsTheProcessRunning) {
    ::setenv(startupDebugVariable, "1", 1);
    EXPECT_EQ(processStartup(StartupOptions{{"--korvane-install"}, {}, {}}), StartupOutcome::continueRunning);
    ::unsetenv(startupDebugVariable);
}

} // namespace
} // namespace korvane::update
