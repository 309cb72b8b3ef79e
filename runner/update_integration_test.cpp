// A real update of an installed Korvane, with no screen involved: the
// runner packed at 1.0.1 and installed with the package tools, the stand-in
// origin offering the same build packed as 1.0.2 for automatic
// installation. The installed program downloads, stages and hands off at
// start and ends; the updater switches to 1.0.2 and starts it; the new
// instance finishes the update's records. Hostile packages change nothing.

#include "app/data/store.h"
#include "app/state/testing/controller_road.h"
#include "app/state/testing/registry_checks.h"
#include "app/update/feed_verification.h"
#include "app/update/update_store.h"
#include "runner/testing/desktop.h"
#include "tools/testsupport/feed_signer.h"
#include "tools/testsupport/standin_process.h"
#include "tools/testsupport/test_env.h"
#include "app/testing/wait_task.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::waitForTask;

const std::string feedPath = "desktop/windows/x64/stable.json";
const fs::path bin(KORVANE_PLATFORM_BIN);

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool run(const fs::path& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QString::fromStdString(program.string()), arguments);
    return process.waitForFinished(300'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Whether no Korvane process holds the update lock: no update operation runs.
bool lockFree(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool free = ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    ::close(fd);
    return free;
}

bool processGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// The runner's build tree packed as the installed 1.0.1 and the offered
// 1.0.2; packing it under the sanitizers is slow, so each version is packed
// once per test program, when first needed. Hostile packages are never
// applied and hold a single small file.
class UpdateEndToEndTest : public ::testing::Test {
protected:
    static void TearDownTestSuite() { packages.reset(); }

    static fs::path package(const char* version, bool hostile = false) {
        if (!packages) {
            packages = std::make_unique<testing::TempDir>();
        }
        const auto tree = *packages / (hostile ? "small" : "tree");
        const auto out = *packages / (hostile ? "hostile" : "packages");
        if (!fs::exists(tree)) {
            if (hostile) {
                fs::create_directories(tree);
                std::ofstream(tree / "korvane_app") << "not a program";
            } else {
                fs::copy(KORVANE_BUNDLE, tree, fs::copy_options::recursive);
                fs::copy_file(KORVANE_STANDIN_APP, tree / "data" / "app.so", fs::copy_options::overwrite_existing);
            }
        }
        const auto file = out / (std::string("Korvane.Desktop-") + version + "-full.nupkg");
        if (!fs::exists(file)) {
            fs::create_directories(out);
            EXPECT_TRUE(
                run(bin / "korvane-pack", {u"Korvane.Desktop"_qs, QString::fromUtf8(version), text(tree), text(out)}));
        }
        return file;
    }

    void SetUp() override {
        testing::useDataFolder(dir.path());
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all);
        standin = std::make_unique<testing::StandinProcess>();
        standin->setUpdateFolder((dir / "origin").string());
        // Signed in, "Connect on launch" off: a connection at start would
        // hold the automatic install back.
        testing::storeSignedInAccount(standin->appConfig(), standin->apiKey(), false);
        auto store = waitForTask(UpdateStore::open());
        waitForTask(store->write(QStringLiteral("automaticInstall"), QStringLiteral("true")));
        ASSERT_TRUE(run(bin / "korvane-install", {text(package("1.0.1")), text(installed())}));
    }

    void TearDown() override {
        for (auto& runner : runners) {
            if (runner->state() != QProcess::NotRunning) {
                runner->kill();
                runner->waitForFinished(30'000);
            }
        }
        if (restarted > 0 && !processGone(restarted)) {
            ::kill(restarted, SIGKILL);
        }
    }

    [[nodiscard]] fs::path runtime() const { return dir / "runtime"; }
    [[nodiscard]] fs::path installed() const { return dir / "installed"; }
    [[nodiscard]] fs::path staging() const { return dir / "data/io.korvane/Korvane/updates-v1"; }
    [[nodiscard]] fs::path updateLog() const { return installed() / "packages/korvane-verified-v1/update.log"; }
    [[nodiscard]] std::string current() const { return fs::read_symlink(installed() / "current").string(); }

    // The origin offers `file` as release 1.0.2, its artifact as given.
    void offer(const fs::path& file, const std::optional<std::string>& digest = std::nullopt) {
        const auto origin = dir / "origin";
        fs::create_directories(origin / "packages");
        fs::copy_file(file, origin / "packages/korvane-1.0.2.nupkg", fs::copy_options::overwrite_existing);
        Json release = testing::sampleRelease("r102", "1.0.2", readText(file), "packages/korvane-1.0.2.nupkg");
        release["automaticInstall"] = true;
        if (digest) {
            release["artifact"]["sha256"] = *digest;
        }
        const Json payload =
            testing::samplePayload(QDateTime::currentDateTimeUtc(), ++sequence, Json::array({std::move(release)}));
        fs::create_directories((origin / feedPath).parent_path());
        std::ofstream(origin / feedPath) << testing::signFeed(payload.dump(), key);
    }

    // The installed program as a session starts it, with the session's own
    // runtime folder and, when given, data folder.
    QProcess& startInstalled(const fs::path& runtimeFolder = {}, const fs::path& dataFolder = {}) {
        auto& runner = *runners.emplace_back(std::make_unique<QProcess>());
        auto env = desktop.environment();
        env.insert(u"XDG_RUNTIME_DIR"_qs, text(runtimeFolder.empty() ? runtime() : runtimeFolder));
        if (!dataFolder.empty()) {
            env.insert(u"XDG_DATA_HOME"_qs, text(dataFolder));
        }
        env.insert(u"KORVANE_TEST_STANDIN_ORIGIN"_qs, standin->httpsOrigin());
        env.insert(u"KORVANE_TEST_STANDIN_CA"_qs, text(testing::testCertsDir() / "ca.crt"));
        env.insert(u"KORVANE_TEST_UPDATE_KEYS"_qs, QString::fromStdString(key.keysJson()));
        env.insert(u"ASAN_OPTIONS"_qs, QString::fromLatin1(testing::programSanitizerOptions));
        runner.setProcessEnvironment(env);
        runner.setProcessChannelMode(QProcess::ForwardedChannels);
        runner.start(text(installed() / "current" / "korvane_app"), {});
        EXPECT_TRUE(runner.waitForStarted(30'000));
        return runner;
    }

    [[nodiscard]] bool packageRequested() const {
        for (const Json& request : standin->requests()) {
            if (request["path"] == "/packages/korvane-1.0.2.nupkg") {
                return true;
            }
        }
        return false;
    }

    // The preferences as the app left them.
    [[nodiscard]] std::optional<QString> stored(const char* name) const {
        auto store = waitForTask(UpdateStore::open());
        return store->read(QString::fromUtf8(name));
    }

    // Ends the old instance as the end of the session does, and checks that
    // nothing was applied.
    void expectNothingChanged(QProcess& runner) {
        EXPECT_EQ(runner.state(), QProcess::Running);
        EXPECT_FALSE(stored("pending"));
        EXPECT_FALSE(stored("suppressReconnect"));
        runner.terminate();
        EXPECT_TRUE(eventually([&] { return runner.state() == QProcess::NotRunning; }));
        EXPECT_EQ(runner.exitCode(), 0);
        EXPECT_EQ(current(), "app-1.0.1");
        EXPECT_EQ(readText(updateLog()).find("update: applied"), std::string::npos) << readText(updateLog());
    }

    static inline std::unique_ptr<testing::TempDir> packages;
    testing::TempDir dir;
    testing::Desktop desktop;
    std::unique_ptr<testing::StandinProcess> standin;
    const testing::SigningKey key = testing::SigningKey::generate("test-key");
    std::vector<std::unique_ptr<QProcess>> runners;
    std::int64_t sequence = 0;
    pid_t restarted = 0;
};

TEST_F(UpdateEndToEndTest, TheInstalledProgramUpdatesItselfAtStartAndTheNewVersionFinishesTheUpdate) {
    offer(package("1.0.2"));
    auto& old = startInstalled();

    // Downloaded, staged, handed off: the program ends by itself.
    ASSERT_TRUE(eventually([&] { return old.state() == QProcess::NotRunning; }, 240'000))
        << "the old version did not end";
    EXPECT_EQ(old.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(old.exitCode(), 0);

    // The updater applies the package and starts the new version.
    const std::string marker = "update: started " + (installed() / "current" / "korvane_app").string() + " as process ";
    ASSERT_TRUE(eventually([&] { return readText(updateLog()).find(marker) != std::string::npos; }, 240'000))
        << readText(updateLog());
    const std::string log = readText(updateLog());
    EXPECT_NE(log.find("update: applied"), std::string::npos) << log;
    restarted = static_cast<pid_t>(std::stol(log.substr(log.find(marker) + marker.size())));
    EXPECT_EQ(current(), "app-1.0.2");
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(restarted) + "/exe"),
              fs::canonical(installed() / "app-1.0.2" / "korvane_app"));

    // The new instance's recovery finds "pending" reached and removes it
    // with "staged"; its boot consumed "suppressReconnect".
    EXPECT_TRUE(eventually([&] { return !stored("pending") && !stored("staged"); }, 240'000))
        << "pending: " << stored("pending").value_or(u"none"_qs).toStdString();
    EXPECT_FALSE(stored("suppressReconnect"));
    EXPECT_TRUE(eventually([&] { return lockFree(staging() / "transaction.lock"); }));

    ::kill(restarted, SIGTERM);
    EXPECT_TRUE(eventually([&] { return processGone(restarted); }));
}

TEST_F(UpdateEndToEndTest, HostilePackagesChangeNothingAndTheOldVersionKeepsRunning) {
    {
        SCOPED_TRACE("digest mismatch");
        offer(package("1.0.2", true), std::string(64, 'a'));
        auto& runner = startInstalled();
        ASSERT_TRUE(eventually([&] { return packageRequested(); }, 240'000));
        ASSERT_TRUE(eventually([&] { return lockFree(staging() / "transaction.lock"); }, 240'000));
        EXPECT_FALSE(stored("staged"));
        for (const auto& entry : fs::directory_iterator(staging())) {
            EXPECT_NE(entry.path().extension(), ".partial") << entry.path();
        }
        expectNothingChanged(runner);
    }
    {
        SCOPED_TRACE("manifest naming another version");
        standin->reset();
        // A new start checks at once.
        auto store = waitForTask(UpdateStore::open());
        waitForTask(store->write(QStringLiteral("lastAttempt"), std::nullopt));
        // The manifest names 1.0.3 while the feed says 1.0.2.
        offer(package("1.0.3", true));
        auto& runner = startInstalled();
        // The library's hand-off writes its local feed, then refuses.
        const auto localFeed = installed() / "packages/korvane-verified-v1/authenticated-source/releases.stable.json";
        ASSERT_TRUE(eventually([&] { return fs::exists(localFeed) && stored("staged"); }, 240'000));
        ASSERT_TRUE(eventually([&] { return lockFree(staging() / "transaction.lock"); }, 240'000));
        expectNothingChanged(runner);
    }
    // The old version still starts.
    auto& again = startInstalled();
    EXPECT_TRUE(eventually([&] { return !desktop.windows(u"^Korvane$"_qs, true).empty(); }));
    EXPECT_EQ(again.state(), QProcess::Running);
}

// Two login sessions of one user run the installed program. The first is
// connected when an update made from elsewhere switches the installation to
// 1.0.2 and the second session starts the new version: neither clean-up
// removes the folder the first runs from, so at the end of its session it
// still puts the user's proxy values back with its own reg.
TEST_F(UpdateEndToEndTest, AnotherSessionsUpdateAndStartKeepTheFolderARunningProgramUses) {
    const testing::UserProxyValues user(dir / "registry.json");
    testing::storeSignedInAccount(standin->appConfig(), standin->apiKey(), true);
    auto& first = startInstalled();
    ASSERT_TRUE(eventually([&] { return user.value("ProxyEnable") == "0x1"; }, 240'000)) << "did not connect";

    const fs::path newer = package("1.0.2");
    QProcess ended;
    ended.start(u"/bin/true"_qs, {});
    ASSERT_TRUE(ended.waitForFinished(30'000));
    ASSERT_TRUE(run(installed() / "update",
                    {u"apply"_qs, u"--package"_qs, text(newer), u"--size"_qs, QString::number(fs::file_size(newer)),
                     u"--sha256"_qs, QString::fromStdString(sha256Hex(readText(newer))), u"--wait-pid"_qs,
                     QString::number(ended.processId()), u"--wait-start"_qs, u"0"_qs, u"--root"_qs, text(installed()),
                     u"--packages"_qs, text(installed() / "packages")}));
    ASSERT_EQ(current(), "app-1.0.2");

    const fs::path secondRuntime = dir / "runtime-2";
    fs::create_directories(secondRuntime);
    fs::permissions(secondRuntime, fs::perms::owner_all);
    auto& second = startInstalled(secondRuntime, dir / "data-2");
    ASSERT_TRUE(eventually(
        [&] { return second.state() == QProcess::NotRunning || desktop.windows(u"^Korvane$"_qs, true).size() == 2; },
        240'000));
    ASSERT_EQ(second.state(), QProcess::Running) << "the second session's program ended";
    const fs::path old = installed() / "app-1.0.1" / "korvane_app";
    ASSERT_TRUE(fs::is_regular_file(old));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(first.processId()) + "/exe"), fs::canonical(old));

    first.terminate();
    EXPECT_TRUE(eventually([&] { return first.state() == QProcess::NotRunning; }, 240'000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    user.expectRestored();
    EXPECT_FALSE(waitForTask(PersistentStore().readProxyBackup()).has_value());
    second.terminate();
    EXPECT_TRUE(eventually([&] { return second.state() == QProcess::NotRunning; }, 240'000));
}

} // namespace
} // namespace korvane
