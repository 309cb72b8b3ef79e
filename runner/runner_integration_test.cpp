// The runner as users start it, under a private X desktop: one instance per
// session, the update hook's lifecycle switches, quitting through the
// notification-area menu and closing without one, each restoring the
// registry, also while the restore of a start after a crash is inside one of
// its reg commands. Every test has its own runtime and data folders.

#include "app/app_objects.h"
#include "app/data/models.h"
#include "app/data/store.h"
#include "app/state/testing/controller_road.h"
#include "app/state/testing/registry_checks.h"
#include "platform/session_lock.h"
#include "runner/testing/desktop.h"
#include "tools/testsupport/standin_process.h"
#include "tools/testsupport/test_env.h"
#include "app/testing/wait_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::eventually;

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useDataFolder(dir.path());
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime().string()));
        user = std::make_unique<testing::UserProxyValues>(dir / "registry.json");
        fs::create_directories(holds());
        qputenv("KORVANE_TEST_REG_HOLD", QByteArray::fromStdString(holds().string()));
    }
    void TearDown() override {
        for (auto& runner : runners) {
            if (runner->state() != QProcess::NotRunning) {
                runner->kill();
                runner->waitForFinished(10'000);
            }
        }
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("KORVANE_TEST_REG_HOLD");
    }

    [[nodiscard]] fs::path runtime() const { return dir / "runtime"; }
    [[nodiscard]] fs::path holds() const { return dir / "reg-holds"; }

    // What a crash while connected leaves: the registry on a port nobody
    // listens on, and the backup of the user's own values.
    void crashedWhileConnected() const {
        using platform::RegistryType;
        registry().set(testing::internetSettings, "ProxyServer", {"", RegistryType::sz, "127.0.0.1:9", 0});
        registry().set(testing::internetSettings, "ProxyOverride", {"", RegistryType::sz, "localhost;<local>", 0});
        registry().set(testing::internetSettings, "ProxyEnable", {"", RegistryType::dword, "", 1});
        Json backup = Json::object();
        backup["platform"] = "windows";
        backup["ProxyEnable"] = "0x0";
        backup["ProxyServer"] = "proxy.corp:3128";
        backup["ProxyOverride"] = nullptr;
        testing::waitForTask(PersistentStore().writeProxyBackup(std::move(backup)));
    }
    [[nodiscard]] static bool backupKept() {
        return testing::waitForTask(PersistentStore().readProxyBackup()).has_value();
    }

    // The next reg command of this step ("delete-ProxyOverride") waits until
    // release().
    void holdAt(const std::string& step) const {
        QFile(QString::fromStdString((holds() / (step + ".hold")).string())).open(QIODevice::WriteOnly);
    }
    // True once one waits there.
    bool heldAt(const std::string& step) const {
        return eventually([&] { return fs::exists(holds() / (step + ".held")); });
    }
    void release(const std::string& step) const {
        fs::remove(holds() / (step + ".hold"));
        fs::remove(holds() / (step + ".held"));
    }
    [[nodiscard]] const platform::RegistryFile& registry() const { return user->registry(); }
    [[nodiscard]] std::optional<std::string> registryValue(const std::string& name) const { return user->value(name); }
    void expectRestored() const { user->expectRestored(); }

    // The runner on the stand-in bundle once it has connected on launch.
    QProcess& startConnected(const std::filesystem::path& bundle) {
        auto& runner = startRunner(bundle / "korvane_app");
        window = mainWindow();
        EXPECT_TRUE(eventually([&] { return registryValue("ProxyEnable") == "0x1"; })) << "did not connect";
        return runner;
    }

    // A copy of the bundle whose app works against the stand-in service,
    // signed in with a full residential plan that connects on launch.
    fs::path standinBundle(bool autoConnect) {
        standin = std::make_unique<testing::StandinProcess>();
        qputenv("KORVANE_TEST_STANDIN_ORIGIN", standin->httpsOrigin().toUtf8());
        qputenv("KORVANE_TEST_STANDIN_CA", QByteArray::fromStdString((testing::testCertsDir() / "ca.crt").string()));
        testing::storeSignedInAccount(standin->appConfig(), standin->apiKey(), autoConnect);
        return testAppBundle("bundle");
    }

    // A copy of the bundle with the tests' app, which reaches only the
    // stand-in named in its environment, if any: the product's own app would
    // ask the real update origin.
    fs::path testAppBundle(const std::string& name = "tests-app") {
        const auto bundle = dir / name;
        fs::copy(KORVANE_BUNDLE, bundle, fs::copy_options::recursive);
        fs::copy_file(KORVANE_STANDIN_APP, bundle / "data" / "app.so", fs::copy_options::overwrite_existing);
        return bundle;
    }

    [[nodiscard]] QProcessEnvironment runnerEnvironment() const {
        auto env = desktop.environment();
        env.insert(u"XDG_RUNTIME_DIR"_qs, QString::fromStdString(runtime().string()));
        env.insert(u"ASAN_OPTIONS"_qs, QString::fromLatin1(testing::programSanitizerOptions));
        return env;
    }

    // A session without XDG_RUNTIME_DIR: the shared runtime folder lies in
    // `temporary`, the fallback in the test's cache folder.
    [[nodiscard]] QProcessEnvironment withoutSessionFolder(const fs::path& temporary) const {
        auto env = runnerEnvironment();
        env.remove(u"XDG_RUNTIME_DIR"_qs);
        env.insert(u"TMPDIR"_qs, QString::fromStdString(temporary.string()));
        env.insert(u"XDG_CACHE_HOME"_qs, QString::fromStdString((dir / "cache").string()));
        return env;
    }

    QProcess& startRunner(const fs::path& program, const QStringList& arguments = {}) {
        return startRunner(program, arguments, runnerEnvironment());
    }

    // Standard error is kept for the test when `keepErrors`.
    QProcess& startRunner(const fs::path& program, const QStringList& arguments, const QProcessEnvironment& env,
                          bool keepErrors = false) {
        auto& runner = *runners.emplace_back(std::make_unique<QProcess>());
        runner.setProcessEnvironment(env);
        runner.setProcessChannelMode(keepErrors ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels);
        runner.start(QString::fromStdString(program.string()), arguments);
        EXPECT_TRUE(runner.waitForStarted(30'000));
        return runner;
    }

    // The runner's main window, once it is mapped.
    QString mainWindow() {
        QString found;
        EXPECT_TRUE(eventually([&] {
            for (const auto& id : desktop.windows(u"^Korvane$"_qs, true)) {
                if (const auto outer = desktop.outerGeometry(id); outer && outer->size() == QSize(1280, 720)) {
                    found = id;
                    return true;
                }
            }
            return false;
        })) << "no main window";
        return found;
    }

    bool visible(const QString& id) {
        const auto ids = desktop.windows(u"^Korvane$"_qs, true);
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    // Chooses "Quit Korvane", the last item of the icon's menu.
    void quitFromTheMenu() {
        const auto failure = desktop.chooseLastTrayMenuItem(u"korvane"_qs);
        ASSERT_FALSE(failure) << failure->toStdString();
    }

    bool exitsWith(QProcess& runner, int code) {
        return eventually([&] { return runner.state() == QProcess::NotRunning; }) &&
               runner.exitStatus() == QProcess::NormalExit && runner.exitCode() == code;
    }

    testing::TempDir dir;
    std::unique_ptr<testing::UserProxyValues> user;
    QString window;
    testing::Desktop desktop;
    std::unique_ptr<testing::StandinProcess> standin;
    std::vector<std::unique_ptr<QProcess>> runners;
};

TEST_F(RunnerTest, ASecondLaunchRestoresAndActivatesTheFirstWindowAndExits) {
    desktop.startWindowManager();
    const auto program = testAppBundle() / "korvane_app";
    auto& first = startRunner(program);
    window = mainWindow();
    desktop.xdotool({u"windowminimize"_qs, u"--sync"_qs, window});
    ASSERT_TRUE(eventually([&] { return !visible(window); }));

    auto& second = startRunner(program, {u"--any"_qs});
    EXPECT_TRUE(exitsWith(second, 0));
    EXPECT_TRUE(eventually([&] { return visible(window) && desktop.activeWindow() == window; }));
    EXPECT_EQ(first.state(), QProcess::Running);
}

// Without a session folder, a first start that finds the shared runtime
// folder taken runs from its cache's. Once the squatter is gone, the next
// start makes and takes the shared folder, and still finds the first
// instance there in the cache's folder.
TEST_F(RunnerTest, OneInstanceWhicheverRuntimeFolderAStartTakes) {
    desktop.startWindowManager();
    const auto temporary = dir / "tmp";
    fs::create_directories(temporary);
    const auto shared = temporary / ("korvane-runtime-" + std::to_string(::getuid()));
    std::ofstream(shared) << "squatted";
    const auto program = testAppBundle() / "korvane_app";
    auto& first = startRunner(program, {}, withoutSessionFolder(temporary), true);
    window = mainWindow();
    const std::string refusal = "not using " + shared.string() + " as the runtime folder: it is not a folder";
    std::string said;
    EXPECT_TRUE(eventually([&] {
        said += first.readAllStandardError().toStdString();
        return said.find(refusal) != std::string::npos;
    })) << said;
    desktop.xdotool({u"windowminimize"_qs, u"--sync"_qs, window});
    ASSERT_TRUE(eventually([&] { return !visible(window); }));

    fs::remove(shared);
    auto& second = startRunner(program, {}, withoutSessionFolder(temporary));
    EXPECT_TRUE(exitsWith(second, 0));
    EXPECT_TRUE(fs::is_directory(shared));
    EXPECT_TRUE(eventually([&] { return visible(window) && desktop.activeWindow() == window; }));
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(RunnerTest, ASessionLockThatCannotBeTakenEndsTheStartSayingWhereAndWhy) {
    const auto lock = runtime() / "KorvaneProxyApp.lock";
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    auto& runner = startRunner(testAppBundle() / "korvane_app", {}, runnerEnvironment(), true);
    EXPECT_TRUE(exitsWith(runner, 1));
    const std::string said = runner.readAllStandardError().toStdString();
    EXPECT_NE(said.find("cannot take the session lock " + lock.string() + ": it is a FIFO"), std::string::npos) << said;
}

TEST_F(RunnerTest, TheOuterWindowFrameIncludedHasTheStartOriginAndSize) {
    desktop.startWindowManager();
    startRunner(testAppBundle() / "korvane_app");
    window = mainWindow();
    const QRect expected(10, 10, 1280, 720);
    EXPECT_TRUE(eventually([&] { return desktop.outerGeometry(window) == expected; }));
    // The frame is real: the client area is smaller than the outer window.
    const auto client = desktop.xdotool({u"getwindowgeometry"_qs, window});
    EXPECT_FALSE(client.contains(u"1280x720"_qs)) << client.toStdString();
}

TEST_F(RunnerTest, TheTitleBarFollowsTheAppThemeSetting) {
    constexpr const char* personalize = R"(Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)";
    registry().set(personalize, "AppsUseLightTheme", {"", platform::RegistryType::dword, "", 0});
    startRunner(testAppBundle() / "korvane_app");
    window = mainWindow();
    const auto variant = [&] {
        QProcess xprop;
        xprop.setProcessEnvironment(desktop.environment());
        xprop.start(u"xprop"_qs, {u"-id"_qs, window, u"_GTK_THEME_VARIANT"_qs});
        xprop.waitForFinished(30'000);
        return QString::fromUtf8(xprop.readAllStandardOutput());
    };
    EXPECT_TRUE(eventually([&] { return variant().contains(u"\"dark\""_qs); })) << variant().toStdString();
    registry().set(personalize, "AppsUseLightTheme", {"", platform::RegistryType::dword, "", 1});
    EXPECT_TRUE(eventually([&] { return variant().contains(u"\"light\""_qs); })) << variant().toStdString();
}

TEST_F(RunnerTest, ASecondLaunchBeforeTheFirstHasAWindowGivesUpAfterItsTries) {
    platform::SessionLock held("KorvaneProxyApp"); // a first instance without a window
    ASSERT_EQ(held.state(), platform::SessionLock::State::acquired);
    QElapsedTimer timer;
    timer.start();
    auto& second = startRunner(testAppBundle() / "korvane_app");
    EXPECT_TRUE(exitsWith(second, 0));
    EXPECT_GE(timer.elapsed(), 20 * 50); // 20 tries, 50 ms apart
    EXPECT_TRUE(desktop.windows(u"^Korvane$"_qs, false).empty());
}

TEST_F(RunnerTest, ALifecycleSwitchEndsInTheHookAndAMissingUpdaterIsIgnored) {
    const auto bin = fs::path(KORVANE_PLATFORM_BIN);
    // The hook runs before the app library is loaded: the package leaves it
    // out, which keeps packing quick under the sanitizers.
    const auto tree = dir / "tree";
    fs::create_directories(tree);
    for (const char* file : {"korvane_app", "libkorvane_engine.so", "libkorvane_updater.so"}) {
        fs::copy_file(fs::path(KORVANE_BUNDLE) / file, tree / file);
    }
    QProcess pack;
    pack.start(QString::fromStdString((bin / "korvane-pack").string()),
               {u"Korvane.Desktop"_qs, u"1.0.1"_qs, QString::fromStdString(tree.string()),
                QString::fromStdString(dir.path().string())});
    ASSERT_TRUE(pack.waitForFinished(240'000) && pack.exitCode() == 0);
    QProcess install;
    install.start(QString::fromStdString((bin / "korvane-install").string()),
                  {QString::fromStdString((dir / "Korvane.Desktop-1.0.1-full.nupkg").string()),
                   QString::fromStdString((dir / "installed").string())});
    ASSERT_TRUE(install.waitForFinished(240'000) && install.exitCode() == 0);
    const auto installed = dir / "installed" / "current" / "korvane_app";

    EXPECT_TRUE(exitsWith(startRunner(installed, {u"--korvane-updated"_qs}), 0));
    {
        // Also while another instance holds the session: the hook runs first.
        // Both paths exit 0; only the second-instance one knocks on the first
        // instance's endpoint, which the test holds here.
        platform::SessionLock held("KorvaneProxyApp");
        QLocalServer first;
        ASSERT_TRUE(first.listen(QString::fromStdString((runtime() / "KorvaneProxyAppWindow").string())));
        const auto knocked = [&first] { return first.hasPendingConnections() || first.waitForNewConnection(0); };
        EXPECT_TRUE(exitsWith(startRunner(installed, {u"--KORVANE-UPDATED"_qs}), 0));
        EXPECT_FALSE(knocked()) << "the switch took the second-instance path";
        // The same launch without the switch does knock.
        EXPECT_TRUE(exitsWith(startRunner(installed), 0));
        EXPECT_TRUE(knocked());
    }
    EXPECT_TRUE(desktop.windows(u"^Korvane$"_qs, false).empty());

    const auto bare = testAppBundle("bare");
    fs::remove(bare / "libkorvane_updater.so");
    auto& runner = startRunner(bare / "korvane_app", {u"--korvane-updated"_qs});
    mainWindow();
    EXPECT_EQ(runner.state(), QProcess::Running);
}

TEST_F(RunnerTest, WithoutATrayHostClosingTheWindowShutsDownAndRestores) {
    desktop.startWindowManager();
    auto& runner = startConnected(standinBundle(true));
    desktop.xdotool({u"windowactivate"_qs, u"--sync"_qs, window, u"key"_qs, u"alt+F4"_qs});
    EXPECT_TRUE(exitsWith(runner, 0));
    expectRestored();
}

TEST_F(RunnerTest, QuitFromTheMenuRestoresAndTheIconComesBackWithItsHost) {
    desktop.startWindowManager();
    desktop.startTrayHost();
    auto& runner = startConnected(standinBundle(true));

    // With the icon, closing only hides the window.
    desktop.xdotool({u"windowactivate"_qs, u"--sync"_qs, window, u"key"_qs, u"alt+F4"_qs});
    ASSERT_TRUE(eventually([&] { return !visible(window); }));
    EXPECT_EQ(runner.state(), QProcess::Running);

    desktop.stopTrayHost();
    desktop.startTrayHost();
    quitFromTheMenu();
    EXPECT_TRUE(exitsWith(runner, 0));
    expectRestored();
}

TEST_F(RunnerTest, ATrayHostThatStartsLaterTakesTheIconAndClosingThenHides) {
    desktop.startWindowManager();
    auto& runner = startRunner(testAppBundle() / "korvane_app");
    window = mainWindow();
    desktop.startTrayHost();
    // Once the icon is docked, closing hides the window and the program stays.
    ASSERT_FALSE(desktop.chooseTrayMenuItem(u"korvane"_qs, testing::Desktop::MenuItem::first));
    desktop.xdotool({u"windowactivate"_qs, u"--sync"_qs, window, u"key"_qs, u"alt+F4"_qs});
    ASSERT_TRUE(eventually([&] { return !visible(window); }));
    EXPECT_EQ(runner.state(), QProcess::Running);
    const auto failure = desktop.chooseTrayMenuItem(u"korvane"_qs, testing::Desktop::MenuItem::first);
    ASSERT_FALSE(failure) << failure->toStdString();
    EXPECT_TRUE(eventually([&] { return visible(window); })) << "\"Open Korvane\" did not show the window";
}

// The restore of a start after a crash, in each of its reg steps.
constexpr const char* restoreSteps[] = {"add-ProxyServer", "query-ProxyOverride", "delete-ProxyOverride",
                                        "add-ProxyEnable"};

enum class Ending { quit, sessionEnd, close };

class RestoreRaceTest : public RunnerTest, public ::testing::WithParamInterface<std::tuple<Ending, const char*>> {};

// Ended while the boot's restore is inside a reg command, the program waits
// for it: the user's values come back, no backup is left, and it exits 0 (a
// sanitizer report would abort it).
TEST_P(RestoreRaceTest, AnEndDuringTheBootsRestoreWaitsForIt) {
    const auto [ending, step] = GetParam();
    desktop.startWindowManager();
    if (ending == Ending::quit) {
        desktop.startTrayHost();
    }
    crashedWhileConnected();
    holdAt(step);
    auto& runner = startRunner(testAppBundle() / "korvane_app");
    if (ending != Ending::sessionEnd) {
        window = mainWindow();
    }
    ASSERT_TRUE(heldAt(step)) << "the restore did not reach " << step;
    switch (ending) {
    case Ending::quit:
        quitFromTheMenu();
        break;
    case Ending::sessionEnd:
        runner.terminate();
        break;
    case Ending::close:
        desktop.xdotool({u"windowactivate"_qs, u"--sync"_qs, window, u"key"_qs, u"alt+F4"_qs});
        break;
    }
    // The end has reached the program; it must not go before the restore.
    EXPECT_EQ(runner.state(), QProcess::Running);
    release(step);
    EXPECT_TRUE(exitsWith(runner, 0));
    expectRestored();
    EXPECT_FALSE(backupKept());
}

// "QuitaddProxyServer" and the like.
std::string raceName(const ::testing::TestParamInfo<RestoreRaceTest::ParamType>& param) {
    static constexpr const char* endings[] = {"Quit", "SessionEnd", "Close"};
    std::string name = endings[static_cast<int>(std::get<0>(param.param))];
    for (const char c : std::string(std::get<1>(param.param))) {
        if (c != '-') {
            name += c;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EachEndAtEachStep, RestoreRaceTest,
                         ::testing::Combine(::testing::Values(Ending::quit, Ending::sessionEnd, Ending::close),
                                            ::testing::ValuesIn(restoreSteps)),
                         raceName);

TEST_F(RunnerTest, TwentyStartsAfterACrashEndedBySigtermAtADrawnStep) {
    const auto bundle = testAppBundle();
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 draw(seed);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(restoreSteps) - 1);
    for (int round = 0; round < 20; ++round) {
        const std::string step = restoreSteps[pick(draw)];
        SCOPED_TRACE("round " + std::to_string(round) + " at " + step);
        crashedWhileConnected();
        holdAt(step);
        auto& runner = startRunner(bundle / "korvane_app");
        ASSERT_TRUE(heldAt(step));
        runner.terminate();
        release(step);
        ASSERT_TRUE(exitsWith(runner, 0));
        expectRestored();
        ASSERT_FALSE(backupKept());
    }
}

TEST_F(RunnerTest, AFailedRestoreShowsTheWarningAndTheProgramStays) {
    desktop.startWindowManager();
    desktop.startTrayHost();
    const auto bundle = standinBundle(true);
    // reg fails once the flag file exists.
    const auto flag = dir / "reg-fails";
    const auto real = bundle / "bin" / "reg.real";
    fs::rename(bundle / "bin" / "reg", real);
    {
        QFile script(QString::fromStdString((bundle / "bin" / "reg").string()));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n[ -e '%1' ] && [ \"$1\" != query ] && exit 1\nexec '%2' \"$@\"\n")
                         .arg(QString::fromStdString(flag.string()), QString::fromStdString(real.string()))
                         .toUtf8());
    }
    fs::permissions(bundle / "bin" / "reg", fs::perms::owner_all);
    auto& runner = startConnected(bundle);

    QFile(QString::fromStdString(flag.string())).open(QIODevice::WriteOnly);
    const auto before = desktop.windows(u"^Korvane$"_qs, true).size();
    quitFromTheMenu();
    // The warning box is one more window of the program, and it stays.
    EXPECT_TRUE(eventually([&] { return desktop.windows(u"^Korvane$"_qs, true).size() > before; }));
    EXPECT_EQ(runner.state(), QProcess::Running);
    EXPECT_EQ(registryValue("ProxyEnable"), "0x1");
}

} // namespace
} // namespace korvane
