// The bundles that ship, as a user starts them: the release build with the
// product's own addresses, and the local-demo build against the stand-in
// service on its fixed ports. Each must open its window on the sign-in
// screen. The build trees come from the environment (tools/test.sh sets
// them after building those presets); without one the case is skipped.

#include "app/state/testing/controller_road.h"
#include "runner/testing/accessibility.h"
#include "runner/testing/desktop.h"
#include "tools/testsupport/test_env.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::eventually;

// An optimised bundle starts in well under this; the rest is a busy machine.
constexpr int startTimeoutMs = 120'000;

std::optional<fs::path> buildTree(const char* variable) {
    const QByteArray value = qgetenv(variable);
    if (value.isEmpty()) {
        return std::nullopt;
    }
    return fs::path(value.toStdString());
}

class ShippedBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useDataFolder(dir.path());
        fs::create_directories(dir / "runtime");
        fs::permissions(dir / "runtime", fs::perms::owner_all);
        desktop.startWindowManager();
        a11y = std::make_unique<testing::AccessibilityBus>(desktop.environment());
    }

    void TearDown() override {
        for (auto* process : {&runner, &standin}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10'000);
            }
        }
    }

    void startRunner(const fs::path& build) {
        const auto program = build / "bundle" / "korvane_app";
        ASSERT_TRUE(fs::exists(program)) << program << " is missing: build that preset first";
        auto env = a11y->environment();
        env.insert(u"XDG_RUNTIME_DIR"_qs, QString::fromStdString((dir / "runtime").string()));
        runner.setProcessEnvironment(env);
        runner.setProcessChannelMode(QProcess::ForwardedChannels);
        runner.start(QString::fromStdString(program.string()), {});
        ASSERT_TRUE(runner.waitForStarted(30'000));
    }

    // The window titled "Korvane" is mapped and shows the key field.
    void expectSignInScreen() {
        EXPECT_TRUE(eventually([&] { return !desktop.windows(u"^Korvane$"_qs, true).empty(); }, startTimeoutMs))
            << "no window titled Korvane";
        const bool signIn = eventually(
            [&] {
                for (const auto& element : a11y->elements()) {
                    if (element.showing && element.name == u"Enter your API key"_qs) {
                        return true;
                    }
                }
                return false;
            },
            startTimeoutMs);
        EXPECT_TRUE(signIn) << "the sign-in screen never showed its key field";
        EXPECT_EQ(runner.state(), QProcess::Running);
    }

    testing::TempDir dir;
    testing::Desktop desktop;
    std::unique_ptr<testing::AccessibilityBus> a11y;
    QProcess runner;
    QProcess standin;
};

TEST_F(ShippedBundleTest, TheReleaseBundleOpensOnTheSignInScreen) {
    const auto build = buildTree("KORVANE_RELEASE_BUILD");
    if (!build) {
        GTEST_SKIP() << "KORVANE_RELEASE_BUILD names no release build tree";
    }
    ASSERT_NO_FATAL_FAILURE(startRunner(*build));
    expectSignInScreen();
}

TEST_F(ShippedBundleTest, TheLocalDemoBundleOpensOnTheSignInScreenAgainstTheStandin) {
    const auto build = buildTree("KORVANE_DEMO_BUILD");
    if (!build) {
        GTEST_SKIP() << "KORVANE_DEMO_BUILD names no local-demo build tree";
    }
    // The demo's own stand-in, on the fixed ports that build is aimed at.
    standin.setProcessChannelMode(QProcess::SeparateChannels);
    standin.start(QString::fromStdString((*build / "tools/standin/korvane_standin").string()), {u"--demo-ports"_qs});
    ASSERT_TRUE(standin.waitForStarted(30'000));
    ASSERT_TRUE(eventually([&] { return standin.canReadLine() || standin.state() != QProcess::Running; }, 60'000));
    ASSERT_TRUE(standin.readLine().contains("\"apiKey\""))
        << "the stand-in did not report its ports: " << standin.readAllStandardError().toStdString();
    ASSERT_NO_FATAL_FAILURE(startRunner(*build));
    expectSignInScreen();
}

} // namespace
} // namespace korvane
