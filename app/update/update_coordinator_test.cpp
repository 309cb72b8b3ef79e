// The coordinator over the stand-in's update origin with feeds signed here:
// the choice of candidate, rollout, the 30 s spacing, shared completions,
// the prompt rules and the lock shared with other processes.

#include "app/update/update_coordinator.h"

#include "app/update/update_repository.h"
#include "app/update/update_store.h"
#include "tools/testsupport/update_test_names.h"
#include "tools/testsupport/standin_process.h"
#include "tools/testsupport/test_env.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace korvane {
namespace {

const std::string feedPath = "desktop/windows/x64/stable.json";

// Every release suits this device unless it names minimumOs "99".
class FakeAdapter final : public UpdateAdapter {
public:
    // The coordinator gets its identity and capabilities through Parts in make(), so the answers
    // here do not shape these tests.
    QCoro::Task<InstalledIdentity> identity() override { co_return InstalledIdentity{}; }
    QCoro::Task<UpdateCapabilities> capabilities() override { co_return UpdateCapabilities{true, true, true, {}}; }
    // The second argument is ignored, so any rollout effect seen in the tests comes from the
    // coordinator itself.
    QCoro::Task<bool> eligible(Release release, bool) override { co_return release.minimumOs() != "99"; }
    QCoro::Task<> prepare(Release, std::optional<std::filesystem::path>) override { co_return; }
    QCoro::Task<> install(Release, std::optional<std::filesystem::path>) override { co_return; }
};

// Lets a test start a check and go on while it runs; the counter rises only once the check, or the
// operation it joined, has ended.
QCoro::Task<> checkAndCount(UpdateCoordinator* coordinator, int* done) {
    auto checking = coordinator->check(false);
    co_await checking;
    ++*done;
}

// The id also goes into the package's content and path, so "r130" names "packages/r130.nupkg". The
// rollout of 100 lies above the cohort 57 used here, so tests that leave it alone are not gated.
Json release(const std::string& id, const std::string& version, int rollout = 100) {
    Json object = sampleRelease(id, version, "package-" + id, "packages/" + id + ".nupkg");
    object["rolloutPercentage"] = rollout;
    return object;
}

class CoordinatorTest : public ::testing::Test {
protected:
    CoordinatorTest() {
        standin.setUpdateFolder(folder.path().string());
        store = waitForTask(UpdateStore::open(dir / "preferences.json"));
        repository = std::make_unique<UpdateRepository>(
            UpdateConfig(key.keys(), standin.httpsOrigin()), identity, *store, [] { return QStringLiteral("DIRECT"); },
            UpdateHttpOptions{{QString::fromStdString((testing::testCertsDir() / "ca.crt").string())}, {}, {}});
        coordinator = make(UpdateCapabilities{true, true, true, {}});
    }

    // Coordinators made here share the store, the repository and the staging folder, hence the
    // lock file too. That lets a second one stand for another window.
    std::unique_ptr<UpdateCoordinator> make(UpdateCapabilities capabilities) {
        // Returns without running the step it is given, so no install would get as far as the
        // adapter.
        const auto never = [](UpdateCoordinator::InstallStep) -> QCoro::Task<> { co_return; };
        return std::make_unique<UpdateCoordinator>(UpdateCoordinator::Parts{
            .adapter = adapter,
            .repository = *repository,
            .store = *store,
            .capabilities = std::move(capabilities),
            .identity = identity,
            .canAutoInstall = [this] { return prompting; },
            .canPrompt = [this] { return prompting; },
            .prepareAutomatic = never,
            .prepareManual = never,
            .stagingFolder = dir / "updates-v1",
            .timings = UpdateTimings{std::chrono::seconds(30), std::chrono::seconds(86'400),
                                     std::chrono::seconds(604'800), [this] { return clock; }}});
    }

    // Each call raises the sequence number, so a later feed supersedes the earlier one. The
    // payload carries the real time, not the fixture's clock, which tests may have moved by days.
    void publish(const Json& releases, const std::optional<std::string>& minimum = std::nullopt) {
        Json payload = samplePayload(QDateTime::currentDateTimeUtc(), ++sequence, releases);
        if (minimum) {
            payload["minimumRequiredVersion"] = *minimum;
        }
        std::filesystem::create_directories((folder / feedPath).parent_path());
        // The temporary stream closes at the end of the statement, so the feed is complete on disk
        // before the next check asks for it.
        std::ofstream(folder / feedPath) << signFeed(payload.dump(), key);
    }

    [[nodiscard]] std::size_t feedRequests() const { return standin.requestsTo("/" + feedPath); }

    [[nodiscard]] std::string candidate() const {
        return coordinator->candidate() ? coordinator->candidate()->id() : "none";
    }

    // Members are destroyed in reverse order: the coordinator goes first, then the repository, the
    // store and the adapter it refers to.
    testing::StandinProcess standin;
    testing::TempDir folder;
    testing::TempDir dir;
    const SigningKey key = SigningKey::generate("test-key");
    // The installed version is 1.2.0, so 1.3.0 and 1.4.0 in the tests are newer and 1.1.0 is
    // older. Platform and architecture match the feed's path.
    const InstalledIdentity identity{"korvane_app", "windows", "x64", "1.2.0", 3};
    FakeAdapter adapter;
    std::unique_ptr<UpdateStore> store;
    std::unique_ptr<UpdateRepository> repository;
    std::unique_ptr<UpdateCoordinator> coordinator;
    QDateTime clock = QDateTime::currentDateTimeUtc();
    bool prompting = true;
    std::int64_t sequence = 0;
};

// The cases run one after another on the same coordinator, so each check must also replace the
// candidate the previous case left. Manual checks are used because the 30 s spacing does not hold
// them back.
TEST_F(CoordinatorTest, TheNewestEligibleReleaseBecomesTheCandidateWhateverTheOrder) {
    const struct {
        const char* name;
        Json releases;
        UpdatePhase phase;
        const char* candidate;
    } cases[] = {
        {"ascending", Json::array({release("r130", "1.3.0"), release("r140", "1.4.0")}), UpdatePhase::available,
         "r140"},
        {"descending", Json::array({release("r140", "1.4.0"), release("r130", "1.3.0")}), UpdatePhase::available,
         "r140"},
        {"newest not eligible",
         [] {
             // Index 1 is r140, the newest. The adapter refuses it, and the search goes on to
             // r130.
             Json list = Json::array({release("r130", "1.3.0"), release("r140", "1.4.0")});
             list[1]["minimumOs"] = "99";
             return list;
         }(),
         UpdatePhase::available, "r130"},
        {"none eligible",
         [] {
             // r140 is enabled and newer, so it reaches the adapter and is refused there. That is
             // why the phase is unavailable and not current.
             Json list = Json::array({release("r140", "1.4.0")});
             list[0]["minimumOs"] = "99";
             return list;
         }(),
         UpdatePhase::unavailable, "none"},
        {"only older and disabled",
         [] {
             // r110 is older than 1.2.0 and r140 is disabled, so neither reaches the adapter and
             // the copy counts as current.
             Json list = Json::array({release("r110", "1.1.0"), release("r140", "1.4.0")});
             list[1]["enabled"] = false;
             return list;
         }(),
         UpdatePhase::current, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.releases);
        waitForTask(coordinator->check());
        EXPECT_EQ(coordinator->phase(), c.phase);
        EXPECT_EQ(candidate(), c.candidate);
    }
    EXPECT_EQ(coordinator->status(), "You are up to date.");
    EXPECT_TRUE(coordinator->lastCheck());
}

// With cohort 57, the automatic check passes 58 but not 57, since the percentage must exceed the
// cohort; it takes r130 although r140 is newer. The manual check ignores the percentage and takes
// r140.
TEST_F(CoordinatorTest, RolloutGatesAutomaticChecksOnly) {
    waitForTask(store->write(QStringLiteral("cohort"), QStringLiteral("57")));
    publish(Json::array({release("r130", "1.3.0", 58), release("r140", "1.4.0", 57)}));
    waitForTask(coordinator->check(true, false));
    EXPECT_EQ(candidate(), "r130");
    waitForTask(coordinator->check(false));
    EXPECT_EQ(candidate(), "r140");
}

TEST_F(CoordinatorTest, AnAutomaticCheckKeepsTheCandidateOfAManualOneButDoesNotPromptForIt) {
    waitForTask(store->write(QStringLiteral("cohort"), QStringLiteral("57")));
    publish(Json::array({release("r130", "1.3.0", 10)}));
    waitForTask(coordinator->check(false));
    EXPECT_EQ(candidate(), "r130");
    // A rollout of 10 would fail for cohort 57, but the release is the same artifact as the
    // present candidate and is kept. The prompt has no such exception and stays down.
    waitForTask(coordinator->check(true, true));
    EXPECT_EQ(candidate(), "r130");
    EXPECT_EQ(coordinator->phase(), UpdatePhase::available);
    EXPECT_FALSE(coordinator->promptRequested());

    // Once the feed stops offering it enabled, it goes.
    Json withdrawn = Json::array({release("r130", "1.3.0", 10)});
    withdrawn[0]["enabled"] = false;
    publish(withdrawn);
    // Moves past the 30 s spacing; otherwise the automatic check would be skipped and the
    // withdrawn candidate would remain.
    clock = clock.addSecs(60);
    waitForTask(coordinator->check(true, true));
    EXPECT_EQ(candidate(), "none");
    EXPECT_EQ(coordinator->phase(), UpdatePhase::current);
}

TEST_F(CoordinatorTest, AutomaticChecksWithin30SecondsFetchOnceAndManualOnesAlways) {
    publish(Json::array({release("r130", "1.3.0")}));
    waitForTask(coordinator->check(true, false));
    EXPECT_EQ(feedRequests(), 1U);
    // Skipped: no fetch, the phase stays, and no prompt is considered
    // (one would be raised now).
    clock = clock.addSecs(29);
    waitForTask(coordinator->check(true, true));
    EXPECT_EQ(feedRequests(), 1U);
    EXPECT_EQ(coordinator->phase(), UpdatePhase::available);
    EXPECT_FALSE(coordinator->promptRequested());
    waitForTask(coordinator->check(false));
    EXPECT_EQ(feedRequests(), 2U);
    // Now 31 s after the first automatic check but only 2 s after the manual one. The third fetch
    // shows that manual checks do not restart the spacing.
    clock = clock.addSecs(2);
    waitForTask(coordinator->check(true, false));
    EXPECT_EQ(feedRequests(), 3U);
}

TEST_F(CoordinatorTest, ACheckDuringAnotherOperationSharesItsCompletion) {
    publish(Json::array({release("r130", "1.3.0")}));
    // Sends the feed in small delayed pieces, so that the first check is still running when the
    // second one begins.
    standin.setUpdateFault(feedPath, {{"chunkBytes", 256}, {"chunkDelayMs", 20}});
    int done = 0;
    auto first = checkAndCount(coordinator.get(), &done);
    EXPECT_TRUE(coordinator->running());
    waitForTask(coordinator->check(false));
    EXPECT_EQ(coordinator->phase(), UpdatePhase::available);
    // The first task may end later than the one that joined it. Waiting for its counter keeps it
    // from outliving the local variables it writes to.
    while (done == 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // A single request proves that the second check joined the first instead of fetching on its
    // own.
    EXPECT_EQ(feedRequests(), 1U);
}

// Walks one timeline, where each step leaves a single rule to decide whether the prompt appears.
TEST_F(CoordinatorTest, PromptsFollowLaterTheDailySpacingAndRequiredVersions) {
    publish(Json::array({release("r130", "1.3.0")}));
    waitForTask(coordinator->check(true, true));
    EXPECT_TRUE(coordinator->promptRequested());
    // The flag stays raised until it is consumed, so without this the next expectation would see
    // the old prompt.
    coordinator->consumePrompt();

    // Within 24 hours of the last prompt: nothing.
    clock = clock.addSecs(3600);
    waitForTask(coordinator->check(true, true));
    EXPECT_FALSE(coordinator->promptRequested());
    // 3600 s plus 86,400 s makes 90,000 s since the first prompt, which is past the daily spacing.
    clock = clock.addSecs(86'400);
    waitForTask(coordinator->check(true, true));
    EXPECT_TRUE(coordinator->promptRequested());

    // Dismissed: 7 days of quiet, while checks still set the candidate.
    waitForTask(coordinator->later());
    EXPECT_FALSE(coordinator->promptRequested());
    clock = clock.addSecs(2 * 86'400);
    waitForTask(coordinator->check(true, true));
    EXPECT_EQ(candidate(), "r130");
    EXPECT_FALSE(coordinator->promptRequested());
    // Eight days after later(), beyond its seven, and the last prompt is more than a day old. Only
    // the callback's refusal keeps the prompt down.
    clock = clock.addSecs(6 * 86'400);
    prompting = false;
    waitForTask(coordinator->check(true, true));
    EXPECT_FALSE(coordinator->promptRequested());
    prompting = true;

    // A required version shows its own dialog, never the prompt.
    publish(Json::array({release("r130", "1.3.0")}), "1.3.0");
    // Permission is back and both waits are over, so the missing prompt is due to the required
    // version alone.
    clock = clock.addSecs(86'400);
    waitForTask(coordinator->check(true, true));
    EXPECT_EQ(coordinator->requiredVersion(), "1.3.0");
    EXPECT_FALSE(coordinator->promptRequested());
}

TEST_F(CoordinatorTest, ARequiredUpdateThatCannotBeInstalledSaysWhy) {
    publish(Json::array({release("r130", "1.3.0")}), "1.3.0");
    waitForTask(coordinator->check(false)); // records the minimum
    // The same release now asks for a system that the adapter refuses. The minimum is still unmet,
    // so the check leaves no candidate and gives a message of its own.
    Json unsuitable = Json::array({release("r130", "1.3.0")});
    unsuitable[0]["minimumOs"] = "99";
    publish(unsuitable, "1.3.0");
    waitForTask(coordinator->check(false));
    EXPECT_EQ(coordinator->status(), "The required update is unavailable for this installation. Try again shortly.");

    // Shares the repository and thus the feed and its minimum. These capabilities carry a reason,
    // and the status line shows it instead of the advice to try again.
    auto unmanaged =
        make(UpdateCapabilities{false, true, false, u"Install a packaged Korvane release to enable updates."_qs});
    waitForTask(unmanaged->check(false));
    EXPECT_EQ(unmanaged->phase(), UpdatePhase::unavailable);
    EXPECT_EQ(unmanaged->status(), "Install a packaged Korvane release to enable updates.");
}

TEST_F(CoordinatorTest, TheLockHeldByAnotherProcessRefusesTheOperation) {
    publish(Json::array({release("r130", "1.3.0")}));
    // The other process opens the lock file before the coordinator has run an operation, so the
    // folder must be made here.
    std::filesystem::create_directories(dir / "updates-v1");
    QProcess holder;
    holder.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import fcntl, os, struct, sys\n"
                                 "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)\n"
                                 "fcntl.fcntl(fd, 37, struct.pack('hhqqi', fcntl.F_WRLCK, 0, 0, 0, 0))\n"
                                 "print('locked', flush=True)\n"
                                 "sys.stdin.read()\n"),
                  QString::fromStdString((dir / "updates-v1/transaction.lock").string())});
    // The holder prints its line only after it has the lock, so the check below cannot start too
    // early.
    ASSERT_TRUE(holder.waitForReadyRead(30'000));
    EXPECT_EQ(holder.readLine().trimmed(), "locked");

    waitForTask(coordinator->check(false));
    EXPECT_EQ(coordinator->phase(), UpdatePhase::error);
    EXPECT_EQ(coordinator->status(), "Another Korvane window is updating. Finish that update first.");
    // The lock is taken before any step of the operation, so a refused check sends no request.
    EXPECT_EQ(feedRequests(), 0U);

    // The end of its input lets the holder exit, and its lock goes with it. The same coordinator
    // then recovers from the error phase by an ordinary check.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30'000));
    waitForTask(coordinator->check(false));
    EXPECT_EQ(coordinator->phase(), UpdatePhase::available);
}

TEST_F(CoordinatorTest, TwoCoordinatorsInOneProcessExcludeEachOther) {
    publish(Json::array({release("r130", "1.3.0")}));
    standin.setUpdateFault(feedPath, {{"chunkBytes", 256}, {"chunkDelayMs", 20}});
    auto second = make(UpdateCapabilities{true, true, true, {}});
    int done = 0;
    auto first = checkAndCount(coordinator.get(), &done);
    ASSERT_TRUE(coordinator->running());
    // The second coordinator has no running operation of its own to join, so it tries the lock,
    // fails and returns while the first is still fetching.
    waitForTask(second->check(false));
    EXPECT_EQ(second->phase(), UpdatePhase::error);
    EXPECT_EQ(second->status(), "Another Korvane window is updating. Finish that update first.");
    while (done == 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_EQ(coordinator->phase(), UpdatePhase::available);
    EXPECT_EQ(feedRequests(), 1U);

    // Released with the operation: the next one of either runs.
    standin.resetUpdateFaults();
    waitForTask(second->check(false));
    EXPECT_EQ(second->phase(), UpdatePhase::available);
    // The message of the refused attempt is cleared as soon as the next operation has the lock.
    EXPECT_FALSE(second->message());
}

// Each case prepares one obstacle at the staging path, and the check must fail with the text for
// that obstacle before anything is fetched.
TEST_F(CoordinatorTest, AnUnsafeStagingFolderOrLockRefusesTheOperation) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        std::function<void(const fs::path& staging)> make;
        const char* status;
    } cases[] = {
        {"staging folder is a file", [](const fs::path& staging) { std::ofstream(staging) << "x"; },
         "Unsafe update staging directory."},
        {"staging folder is a link",
         [this](const fs::path& staging) {
             fs::create_directories(dir / "elsewhere");
             // The target is a proper directory, so the link itself is the only ground for the
             // refusal.
             fs::create_directory_symlink(dir / "elsewhere", staging);
         },
         "Unsafe update staging directory."},
        {"lock is a folder", [](const fs::path& staging) { fs::create_directories(staging / "transaction.lock"); },
         "Unsafe update lock."},
        {"lock is a link",
         [this](const fs::path& staging) {
             fs::create_directories(staging);
             std::ofstream(dir / "target") << "";
             // The target is an ordinary empty file, which leaves the link as the only thing to
             // object to.
             fs::create_symlink(dir / "target", staging / "transaction.lock");
         },
         "Unsafe update lock."},
    };
    publish(Json::array({release("r130", "1.3.0")}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path staging = dir / "updates-v1";
        // Clears what the previous case left. For a link, remove_all deletes the link and not its
        // target.
        fs::remove_all(staging);
        c.make(staging);
        waitForTask(coordinator->check(false));
        EXPECT_EQ(coordinator->phase(), UpdatePhase::error);
        EXPECT_EQ(coordinator->status(), c.status);
    }
    EXPECT_EQ(feedRequests(), 0U);
}

} // namespace
} // namespace korvane
