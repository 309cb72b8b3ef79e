// The coordinator's download, install and recovery over the stand-in's
// update origin with feeds signed here: staging, cancel, withdrawal, the
// hand-off and its failure, the automatic conditions, the one-button path
// and what a restart finds in the staging folder and the store.

#include "app/update/update_coordinator.h"

#include "app/update/update_repository.h"
#include "app/update/update_store.h"
#include "tools/testsupport/update_test_names.h"
#include "tools/testsupport/standin_process.h"
#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

namespace korvane {
namespace {

namespace fs = std::filesystem;

// The file name relative to the served folder. With a slash in front, the same text is the request
// path whose hits the dispose test counts, so the two uses must stay in step.
const std::string feedPath = "desktop/windows/x64/stable.json";
const std::string packagePath = "packages/r130.nupkg";
// 307,200 bytes of one letter. Served in chunks of 4096 bytes this makes 75 chunks, so a throttled
// download lasts long enough for a test to step in while it runs. Its digest also names the staged
// files.
const std::string package(300 * 1024, 'k');
// Thrown as an UpdateFailure, this text must reach message() word for word. A std::runtime_error
// from the adapter or from the preparation is shown as the general retry text instead.
constexpr const char* nativeFailure = "Native update validation failed. Check installation permissions and retry.";

// Records the installer calls; a hook runs inside prepare.
class RecordingAdapter final : public UpdateAdapter {
public:
    QCoro::Task<InstalledIdentity> identity() override { co_return InstalledIdentity{}; }
    QCoro::Task<UpdateCapabilities> capabilities() override { co_return UpdateCapabilities{true, true, true, {}}; }
    // The failure comes before the hook, so a test that sets eligibleFails never reaches
    // onEligible. A hook that disposes the coordinator does so while the check is still waiting
    // for this answer.
    QCoro::Task<bool> eligible(Release, bool) override {
        if (eligibleFails) {
            throw std::runtime_error("a \"minimumOs\" part is not a decimal integer");
        }
        if (onEligible) {
            onEligible();
        }
        co_return true;
    }
    // The path is recorded before the hook runs, and hooks may rely on that: the dispose test
    // tells the second call from the first by prepared.size() being 2 inside the hook. A call
    // without a path is recorded as "none".
    QCoro::Task<> prepare(Release, std::optional<fs::path> path) override {
        prepared.push_back(path.value_or("none"));
        if (onPrepare) {
            onPrepare();
        }
        co_return;
    }
    // The call is recorded before the failure is thrown, so an empty list proves that the
    // installer was never reached, not merely that it did not succeed.
    QCoro::Task<> install(Release, std::optional<fs::path> path) override {
        installed.push_back(path.value_or("none"));
        if (installFails) {
            throw UpdateFailure(nativeFailure);
        }
        co_return;
    }

    // Paths in call order. A download adds the partial file first; the later call of an install
    // adds a second entry, so the size tells how far an update went.
    std::vector<fs::path> prepared;
    std::vector<fs::path> installed;
    std::function<void()> onPrepare;
    std::function<void()> onEligible;
    bool installFails = false;
    bool eligibleFails = false;
};

// The lock that another Korvane process would hold: an open-file-description
// lock conflicts with the coordinator's own even inside this process.
class HeldLock final {
public:
    // The zeroed start and length make the lock cover the whole file, and open-file-description
    // locks need the process id left at zero. F_OFD_SETLK does not wait: on a conflict it fails at
    // once and held_ stays false. The write lock needs the descriptor opened for writing. O_CREAT
    // makes the file but not its folder, which must already exist.
    explicit HeldLock(const fs::path& file) : fd_(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
    }
    // Closing the only descriptor of this open file description also releases the lock, so no
    // explicit unlock is needed.
    ~HeldLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    // False when the open or the lock failed. Assert it before relying on a refusal, or the test
    // would prove nothing about the lock.
    [[nodiscard]] bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// Fixture for one installed app at 1.2.0 and an update origin that serves a temporary folder. The
// preferences file and the staging folder live in dir and outlast restart(), while the store,
// repository and coordinator are rebuilt by it. The hooks and flags are read through this at each
// call, so a test may change them after a restart.
class UpdateInstallTest : public ::testing::Test {
public: // the cases' own steps reach in too
    UpdateInstallTest() {
        standin.setUpdateFolder(folder.path().string());
        fs::create_directories(folder / "packages");
        // The temporary stream closes at the end of the statement, so the package is fully on disk
        // before anything can request it.
        std::ofstream(folder / packagePath, std::ios::binary) << package;
        restart();
    }

    // A new start of the app: the store read from its file again, a new
    // repository and coordinator over the same staging folder.
    void restart() {
        // The order matters: the coordinator is built over the repository and the store, and the
        // repository over the store, so the users go before what they use.
        coordinator.reset();
        repository.reset();
        // The new store is opened before the assignment destroys the old one. What a test wrote
        // through the old store has to come back from the file.
        store = waitForTask(UpdateStore::open(dir / "preferences.json"));
        // The start-up check is not held back by the one before.
        waitForTask(store->write(QStringLiteral("lastAttempt"), std::nullopt));
        // The identity is handed over here, so a test that changes identity.version must call
        // restart() for it to count. The clock goes in as a callback and follows later changes
        // without a restart.
        repository = std::make_unique<UpdateRepository>(
            UpdateConfig(key.keys(), standin.httpsOrigin()), identity, *store, [] { return QStringLiteral("DIRECT"); },
            UpdateHttpOptions{
                {QString::fromStdString((testing::testCertsDir() / "ca.crt").string())}, {}, [this] { return clock; }});
        // Builds the preparation callback for either kind of install; the two differ only in the
        // word they record. The inner lambda is a coroutine whose captures live in the closure and
        // not in the coroutine frame, so they are all used before the co_await.
        const auto prepare = [this](bool automatic) {
            return [this, automatic](UpdateCoordinator::InstallStep step) -> QCoro::Task<> {
                // Recorded before the hook and the refusal, so a preparation that is refused or
                // disposed at its start still counts as begun.
                preparations.push_back(automatic ? "automatic" : "manual");
                if (onPreparation) {
                    onPreparation();
                }
                // The refusal comes before step() is called, so nothing of the installation itself
                // has run when it is thrown.
                if (refuse) {
                    throw std::runtime_error("An update is already being prepared.");
                }
                // The installation runs inside the preparation, and an exception from the step
                // passes through this co_await to the coordinator that asked for the preparation.
                auto running = step();
                co_await running;
            };
        };
        coordinator = std::make_unique<UpdateCoordinator>(UpdateCoordinator::Parts{
            .adapter = adapter,
            .repository = *repository,
            .store = *store,
            .capabilities = UpdateCapabilities{true, true, true, {}},
            .identity = identity,
            .canAutoInstall = [this] { return autoInstall; },
            .canPrompt = [] { return false; },
            .prepareAutomatic = prepare(true),
            .prepareManual = prepare(false),
            .stagingFolder = staging(),
            .timings = UpdateTimings{std::chrono::seconds(30), std::chrono::seconds(86'400),
                                     std::chrono::seconds(604'800), [this] { return clock; }}});
        // The counter belongs to the fixture and not to the coordinator, so it adds up over
        // restarts; a test with several hand-offs has to set it back itself.
        QObject::connect(coordinator.get(), &UpdateCoordinator::handedOff, [this] { ++handOffs; });
    }

    [[nodiscard]] fs::path staging() const { return dir / "updates-v1"; }
    // The finished and the partial file share the package's digest as their stem and differ only
    // in the extension, so a completed download needs just a rename within one folder.
    [[nodiscard]] fs::path stagedPath() const { return staging() / (sha256Hex(package) + ".nupkg"); }
    [[nodiscard]] fs::path partialPath() const { return staging() / (sha256Hex(package) + ".partial"); }

    // Version 1.3.0 is above the installed 1.2.0, so this release is an update until a test raises
    // identity.version. It is the same object that the pending record is compared with.
    Json release(bool automatic = false) const {
        Json object = sampleRelease("r130", "1.3.0", package, packagePath);
        object["automaticInstall"] = automatic;
        return object;
    }

    // Replaces the feed on disk without telling the coordinator, which keeps its old candidate
    // until it fetches again. Several tests use that gap to change the release behind its back.
    void publish(const Json& releases, const std::optional<std::string>& minimum = std::nullopt) {
        // Each feed gets a higher sequence than the one before, so a later publish counts as newer
        // even when the releases and the clock are the same.
        Json payload = samplePayload(clock, ++sequence, releases);
        if (minimum) {
            payload["minimumRequiredVersion"] = *minimum;
        }
        fs::create_directories((folder / feedPath).parent_path());
        std::ofstream(folder / feedPath) << signFeed(payload.dump(), key);
    }

    // Checks and downloads the release; the package is then staged.
    void stage(const Json& releases) {
        publish(releases);
        waitForTask(coordinator->check());
        waitForTask(coordinator->download());
        ASSERT_EQ(coordinator->phase(), UpdatePhase::ready) << coordinator->status().toStdString();
    }

    [[nodiscard]] std::optional<QString> stored(const char* name) const { return store->read(QString::fromUtf8(name)); }
    // A missing message and an empty one both read as "" here. A test that must tell that there is
    // none asks coordinator->message() directly.
    [[nodiscard]] std::string message() const { return coordinator->message().value_or(QString()).toStdString(); }

    testing::StandinProcess standin;
    testing::TempDir folder;
    testing::TempDir dir;
    // Made once per fixture, before the constructor's body calls restart(), so feeds signed before
    // a restart still verify after it.
    const SigningKey key = SigningKey::generate("test-key");
    InstalledIdentity identity{"korvane_app", "windows", "x64", "1.2.0", 3};
    RecordingAdapter adapter;
    // These three are declared in the order of their dependence. Members are destroyed in reverse,
    // so the coordinator goes first and the store last, as in restart().
    std::unique_ptr<UpdateStore> store;
    std::unique_ptr<UpdateRepository> repository;
    std::unique_ptr<UpdateCoordinator> coordinator;
    // Taken once and then standing still, so time passes for the feed and the coordinator only
    // when a test moves it. File ages are set separately, through the modification times.
    QDateTime clock = QDateTime::currentDateTimeUtc();
    std::int64_t sequence = 0;
    std::vector<std::string> preparations;
    std::function<void()> onPreparation;
    bool refuse = false;
    bool autoInstall = true;
    int handOffs = 0;
};

TEST_F(UpdateInstallTest, ADownloadIsCheckedAndStagedUnderItsDigest) {
    publish(Json::array({release()}));
    waitForTask(coordinator->check());
    EXPECT_TRUE(coordinator->canDownload());
    EXPECT_FALSE(coordinator->canInstall());
    std::vector<double> progress;
    // Connected after the check, so the list holds the download's values only. The phase test
    // leaves out the signal for the change to ready.
    QObject::connect(coordinator.get(), &UpdateCoordinator::changed, [&] {
        if (coordinator->phase() == UpdatePhase::downloading) {
            progress.push_back(coordinator->progress());
        }
    });
    waitForTask(coordinator->download());

    EXPECT_EQ(coordinator->phase(), UpdatePhase::ready);
    EXPECT_EQ(coordinator->stagedFile(), stagedPath());
    EXPECT_TRUE(fs::exists(stagedPath()));
    EXPECT_FALSE(fs::exists(partialPath()));
    ASSERT_EQ(adapter.prepared.size(), 1U);
    EXPECT_EQ(adapter.prepared[0], partialPath()); // before the rename
    ASSERT_FALSE(progress.empty());
    // Progress is a fraction: it is reported once as exactly 0 before the bytes count and ends at
    // exactly 1, both within the downloading phase.
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 1);
    // The signed envelope is kept beside the release id because a later start verifies the staged
    // package's release from it again.
    const Json record = *store->object(QStringLiteral("staged"));
    EXPECT_EQ(record["releaseId"], "r130");
    EXPECT_TRUE(record["envelope"].is_string());
    EXPECT_FALSE(coordinator->canDownload());
    EXPECT_TRUE(coordinator->canInstall());
}

TEST_F(UpdateInstallTest, ACancelWhileTheBytesArriveReturnsToAvailableWithoutAPartialFile) {
    publish(Json::array({release()}));
    waitForTask(coordinator->check());
    // 75 chunks with 20 ms between them spread the body over about 1.5 seconds. Without the delay
    // the package could be complete before the cancel takes effect.
    standin.setUpdateFault(packagePath, {{"chunkBytes", 4096}, {"chunkDelayMs", 20}});
    // The slot runs directly inside the coordinator's signal, so the cancel arrives from within
    // the running download. Waiting for progress above 0 makes sure that bytes have been received
    // and a partial file is at stake.
    QObject::connect(coordinator.get(), &UpdateCoordinator::changed, [&] {
        if (coordinator->phase() == UpdatePhase::downloading && coordinator->progress() > 0) {
            coordinator->cancelDownload();
        }
    });
    waitForTask(coordinator->download());

    EXPECT_EQ(coordinator->phase(), UpdatePhase::available);
    // A cancel is the user's choice and not a failure, so the phase goes back to available with no
    // text to show.
    EXPECT_FALSE(coordinator->message());
    EXPECT_EQ(coordinator->candidate()->id(), "r130");
    EXPECT_FALSE(fs::exists(partialPath()));
    EXPECT_FALSE(coordinator->stagedFile());
    EXPECT_FALSE(stored("staged"));
    EXPECT_TRUE(coordinator->canDownload());

    // The cancel ended with its download: the next operation, refused by
    // another window's lock, says so.
    const HeldLock other(staging() / "transaction.lock");
    ASSERT_TRUE(other.held());
    waitForTask(coordinator->check());
    EXPECT_EQ(coordinator->phase(), UpdatePhase::error);
    EXPECT_EQ(message(), "Another Korvane window is updating. Finish that update first.");
}

TEST_F(UpdateInstallTest, AReleaseWithdrawnBeforeStagingFailsAndLeavesNoPartialFile) {
    // Each case changes the feed while the package is being checked. The download starts from a
    // valid release and must notice the change before the file gets its final name.
    const struct {
        const char* name;
        std::function<void(UpdateInstallTest&)> meanwhile;
    } cases[] = {
        {"disabled",
         [](UpdateInstallTest& t) {
             // The release is still listed and only switched off, so its presence in the feed
             // alone must not be enough.
             Json withdrawn = Json::array({t.release()});
             withdrawn[0]["enabled"] = false;
             t.publish(withdrawn);
         }},
        {"below a new minimum",
         [](UpdateInstallTest& t) {
             // Here r130 stays enabled, but the minimum of 1.4.0 is above its 1.3.0, so installing
             // it would leave the app below what is required.
             t.publish(Json::array({t.release(), sampleRelease("r140", "1.4.0", "other", "packages/r140.nupkg")}),
                       "1.4.0");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(Json::array({release()}));
        waitForTask(coordinator->check());
        // The installer's check runs between the download and the second fetch.
        adapter.onPrepare = [&] { c.meanwhile(*this); };
        waitForTask(coordinator->download());
        // The hook refers to this pass's c and would also fire in the next pass, so it is taken
        // out as soon as the download is over.
        adapter.onPrepare = nullptr;

        EXPECT_EQ(coordinator->phase(), UpdatePhase::error);
        EXPECT_EQ(message(), "This release was withdrawn.");
        EXPECT_FALSE(fs::exists(partialPath()));
        EXPECT_FALSE(fs::exists(stagedPath()));
        EXPECT_FALSE(stored("staged"));
    }
}

TEST_F(UpdateInstallTest, AFailingEligibilityTestKeepsTheStagedPackageForTheNextCheck) {
    stage(Json::array({release()}));
    // The failure is a plain exception about the release's data, so the user sees the general
    // text. It says nothing about the package on disk, which must therefore stay.
    adapter.eligibleFails = true;
    waitForTask(coordinator->check());
    EXPECT_EQ(coordinator->phase(), UpdatePhase::error);
    EXPECT_EQ(message(), "The update could not be completed. Please retry.");

    adapter.eligibleFails = false;
    // No download() follows: the phase can only become ready because the check found the file and
    // its record again.
    waitForTask(coordinator->check());
    EXPECT_EQ(coordinator->phase(), UpdatePhase::ready) << coordinator->status().toStdString();
    EXPECT_EQ(coordinator->stagedFile(), stagedPath());
    EXPECT_TRUE(fs::exists(stagedPath()));
    EXPECT_TRUE(stored("staged"));
}

TEST_F(UpdateInstallTest, ASuccessfulHandOffRecordsPendingAndAsksTheAppToEnd) {
    stage(Json::array({release()}));
    waitForTask(coordinator->install());

    EXPECT_EQ(coordinator->phase(), UpdatePhase::handingOff);
    EXPECT_EQ(preparations, std::vector<std::string>{"manual"});
    EXPECT_EQ(adapter.installed, std::vector<fs::path>{stagedPath()});
    // The whole release is stored, not just its id, so that the next start can compare its version
    // with the one then running.
    EXPECT_EQ((*store->object(QStringLiteral("pending")))["release"], release());
    EXPECT_EQ(stored("suppressReconnect"), QStringLiteral("true"));
    EXPECT_EQ(handOffs, 1);
    // Nothing more for this update in this process.
    EXPECT_FALSE(coordinator->canInstall());
    EXPECT_FALSE(coordinator->canDownload());
    // A further request must neither start a second installation nor move the phase away from the
    // hand-off.
    waitForTask(coordinator->updateNow());
    EXPECT_EQ(coordinator->phase(), UpdatePhase::handingOff);
}

TEST_F(UpdateInstallTest, AFailedHandOffRemovesBothRecordsAndOffersBothAgain) {
    stage(Json::array({release()}));
    // The adapter throws after the records for the hand-off would be needed, so both have to be
    // taken back: a leftover pending would make the next start recover an installation that never
    // began.
    adapter.installFails = true;
    waitForTask(coordinator->install());

    EXPECT_EQ(coordinator->phase(), UpdatePhase::error);
    EXPECT_EQ(message(), nativeFailure);
    EXPECT_FALSE(stored("pending"));
    EXPECT_FALSE(stored("suppressReconnect"));
    // The package itself was not at fault and stays, which is why installing can be offered again
    // without another download.
    EXPECT_TRUE(fs::exists(stagedPath()));
    EXPECT_TRUE(coordinator->canDownload());
    EXPECT_TRUE(coordinator->canInstall());
    EXPECT_EQ(handOffs, 0);
}

TEST_F(UpdateInstallTest, ARefusedPreparationShowsTheGeneralText) {
    stage(Json::array({release()}));
    refuse = true;
    waitForTask(coordinator->install());
    EXPECT_EQ(coordinator->phase(), UpdatePhase::error);
    EXPECT_EQ(message(), "The update could not be completed. Please retry.");
    // The refusal comes before the installation step, so neither the installer nor the pending
    // record is touched.
    EXPECT_TRUE(adapter.installed.empty());
    EXPECT_FALSE(stored("pending"));
}

TEST_F(UpdateInstallTest, TheStartUpInstallFollowsTheAutomaticConditions) {
    // The first row meets every condition and each later row breaks exactly one, so a wrong phase
    // points to the condition that was ignored.
    const struct {
        const char* name;
        bool preference;
        bool automaticRelease;
        int rollout;
        bool laterSet;
        UpdatePhase phase;
        std::vector<std::string> preparations;
    } cases[] = {
        {"every condition holds", true, true, 100, false, UpdatePhase::handingOff, {"automatic"}},
        {"preference off", false, true, 100, false, UpdatePhase::available, {}},
        {"release not automatic", true, false, 100, false, UpdatePhase::available, {}},
        // The automatic check itself leaves the release out.
        {"cohort not reached", true, true, 10, false, UpdatePhase::current, {}},
        {"postponed by Later", true, true, 100, true, UpdatePhase::available, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, and the first ends handed off. The folder and the records
        // must be cleared before restart() so that the new coordinator does not recover that
        // installation.
        fs::remove_all(staging());
        for (const char* name : {"pending", "staged", "suppressReconnect", "lastAttempt", "laterUntil"}) {
            waitForTask(store->write(QString::fromUtf8(name), std::nullopt));
        }
        // A fixed cohort makes the rollout predictable: 50 is within a rollout of 100 percent and
        // outside one of 10, where the release is not even offered and the phase is current.
        waitForTask(store->write(QStringLiteral("cohort"), QStringLiteral("50")));
        restart();
        // The preference and the postponement are set on the new coordinator before initialize(),
        // which makes the start-up check and decides on the install in one go.
        waitForTask(coordinator->setAutomaticInstall(c.preference));
        if (c.laterSet) {
            waitForTask(coordinator->later());
        }
        Json object = release(c.automaticRelease);
        object["rolloutPercentage"] = c.rollout;
        publish(Json::array({object}));
        preparations.clear();
        waitForTask(coordinator->initialize());
        EXPECT_EQ(coordinator->phase(), c.phase) << coordinator->status().toStdString();
        EXPECT_EQ(preparations, c.preparations);
        EXPECT_EQ(handOffs, c.phase == UpdatePhase::handingOff ? 1 : 0);
        handOffs = 0;
    }
}

TEST_F(UpdateInstallTest, AnAutomaticInstallWhoseConditionsLapsedEndsReadyWithoutTheController) {
    waitForTask(coordinator->setAutomaticInstall(true));
    stage(Json::array({release(true)}));
    waitForTask(coordinator->later()); // dismissed meanwhile
    // The argument asks for an automatic install, and the postponement alone stops it before the
    // preparation is called.
    waitForTask(coordinator->install(true));
    EXPECT_EQ(coordinator->phase(), UpdatePhase::ready);
    EXPECT_TRUE(preparations.empty());

    // Inside the preparation the revalidated release decides: the candidate
    // still says automatic, the feed no longer does.
    waitForTask(store->write(QStringLiteral("laterUntil"), std::nullopt));
    publish(Json::array({release(false)}));
    // The preparation is recorded this time, but the step inside it fetches the feed, finds the
    // release no longer automatic and ends without an error, leaving the package ready.
    waitForTask(coordinator->install(true));
    EXPECT_EQ(preparations, std::vector<std::string>{"automatic"});
    EXPECT_EQ(coordinator->phase(), UpdatePhase::ready) << coordinator->status().toStdString();
    EXPECT_TRUE(adapter.installed.empty());
    EXPECT_FALSE(stored("pending"));
}

TEST_F(UpdateInstallTest, UpdateNowChecksDownloadsAndInstallsARequiredRelease) {
    // The minimum of 1.3.0 is above the installed 1.2.0, which makes the update required. No check
    // has run yet, so updateNow() has to find the release itself.
    publish(Json::array({release()}), "1.3.0");
    ASSERT_FALSE(coordinator->candidate());
    waitForTask(coordinator->updateNow());
    EXPECT_EQ(coordinator->requiredVersion(), "1.3.0");
    EXPECT_EQ(coordinator->phase(), UpdatePhase::handingOff) << coordinator->status().toStdString();
    EXPECT_EQ(adapter.installed, std::vector<fs::path>{stagedPath()});
    EXPECT_EQ(preparations, std::vector<std::string>{"manual"});
}

// Disposed at any step of "Update now", the coordinator ends that step's wait
// and starts nothing after it.
TEST_F(UpdateInstallTest, DisposedDuringUpdateNowItStartsNothingAfterTheStepUnderWay) {
    // Reads the coordinator member when it is called, so after a restart it disposes the new
    // coordinator and not the one that existed when the lambda was made.
    const auto dispose = [this] { coordinator->dispose(); };
    // The expected feed requests follow the steps: one for the check, a second as the download
    // starts, a third after the package was checked, and a fourth inside the preparation. Disposed
    // during the package check, for example, the count stops at 2 with one download, and disposed
    // as the preparation begins it stops at 3.
    const struct {
        const char* name;
        std::function<void(UpdateInstallTest&)> arm;
        std::size_t fetches;
        std::size_t downloads;
        std::size_t prepares;
        std::size_t preparations;
    } cases[] = {
        {"before it is pressed", [&](UpdateInstallTest&) { dispose(); }, 0, 0, 0, 0},
        {"while the check asks whether the release suits this device",
         [&](UpdateInstallTest& t) { t.adapter.onEligible = dispose; }, 1, 0, 0, 0},
        {"while the downloaded package is checked", [&](UpdateInstallTest& t) { t.adapter.onPrepare = dispose; }, 2, 1,
         1, 0},
        {"as the controller's preparation begins", [&](UpdateInstallTest& t) { t.onPreparation = dispose; }, 3, 1, 1,
         1},
        {"while the installer checks the staged package",
         [&](UpdateInstallTest& t) {
             // The first prepare belongs to the download and must pass untouched. Only the second,
             // for the staged file, disposes the coordinator.
             t.adapter.onPrepare = [&t, dispose] {
                 if (t.adapter.prepared.size() == 2) {
                     dispose();
                 }
             };
         },
         4, 1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(staging());
        for (const char* name : {"staged", "pending", "suppressReconnect"}) {
            waitForTask(store->write(QString::fromUtf8(name), std::nullopt));
        }
        restart();
        adapter.prepared.clear();
        adapter.onPrepare = nullptr;
        adapter.onEligible = nullptr;
        preparations.clear();
        onPreparation = nullptr;
        publish(Json::array({release()}), "1.3.0");
        const std::size_t fetchesBefore = standin.requestsTo("/" + feedPath);
        const std::size_t downloadsBefore = standin.requestsTo("/" + packagePath);
        // Armed only after the restart, because the first case disposes the coordinator right
        // here.
        c.arm(*this);

        // That this wait returns at all is part of the test: the disposed operation has to finish
        // its task instead of leaving it suspended.
        waitForTask(coordinator->updateNow());
        EXPECT_FALSE(coordinator->running());
        EXPECT_EQ(standin.requestsTo("/" + feedPath) - fetchesBefore, c.fetches);
        EXPECT_EQ(standin.requestsTo("/" + packagePath) - downloadsBefore, c.downloads);
        EXPECT_EQ(adapter.prepared.size(), c.prepares);
        EXPECT_EQ(preparations.size(), c.preparations);
        EXPECT_TRUE(adapter.installed.empty());
        EXPECT_FALSE(stored("pending"));
        EXPECT_FALSE(stored("suppressReconnect"));
        EXPECT_FALSE(fs::exists(partialPath()));
        EXPECT_EQ(handOffs, 0);
        // Asked again, it does nothing at all.
        waitForTask(coordinator->updateNow());
        waitForTask(coordinator->check());
        EXPECT_EQ(standin.requestsTo("/" + feedPath) - fetchesBefore, c.fetches);
    }
}

// ---------------------------------------------------------------- a restart

TEST_F(UpdateInstallTest, AStagedPackageOlderThanADayGoesUnlessAnInstallWasPending) {
    // Both passes age the same package in the same way; only the pending record differs, so every
    // expectation below can be the value of pending itself.
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "with pending" : "without pending");
        stage(Json::array({release()}));
        if (pending) {
            waitForTask(
                store->write(QStringLiteral("pending"), QString::fromStdString(Json{{"release", release()}}.dump())));
        }
        // 25 hours is just past the limit of a day. The age is the file's modification time, and
        // the fixture's clock stays where it is.
        fs::last_write_time(stagedPath(), fs::file_time_type::clock::now() - std::chrono::hours(25));
        restart();
        waitForTask(coordinator->initialize());
        EXPECT_EQ(fs::exists(stagedPath()), pending);
        EXPECT_EQ(stored("staged").has_value(), pending);
        // The pending record goes in both passes. It protects the package during this one recovery
        // and is then used up, since the version is still 1.2.0.
        EXPECT_FALSE(stored("pending"));
        EXPECT_EQ(coordinator->phase(), pending ? UpdatePhase::ready : UpdatePhase::available)
            << coordinator->status().toStdString();
        EXPECT_EQ(coordinator->candidate()->id(), "r130");
    }
}

TEST_F(UpdateInstallTest, TheRecoveryRunsAfterAnOperationAlreadyUnderWay) {
    stage(Json::array({release()}));
    // An empty object is no valid record, so its removal shows that the recovery really ran.
    waitForTask(store->write(QStringLiteral("pending"), QStringLiteral("{}")));
    restart();
    // A manual check that the start-up finds running (the required dialog's
    // button while the signed-in start still loads).
    standin.setUpdateFault(feedPath, {{"chunkBytes", 256}, {"chunkDelayMs", 20}});
    // The task is kept so that its end can be awaited below; the check is already running when the
    // call returns.
    auto checking = coordinator->check();
    ASSERT_TRUE(coordinator->running());
    waitForTask(coordinator->initialize());
    waitForTask(std::move(checking));

    EXPECT_FALSE(stored("pending"));
    EXPECT_EQ(coordinator->phase(), UpdatePhase::ready) << coordinator->status().toStdString();
    EXPECT_EQ(coordinator->stagedFile(), stagedPath());
}

TEST_F(UpdateInstallTest, AfterACompletedUpdatePendingAndStagedGoAndNothingIsOffered) {
    stage(Json::array({release()}));
    waitForTask(coordinator->install());
    ASSERT_EQ(coordinator->phase(), UpdatePhase::handingOff);
    // Stands for the new version being started: it now equals the pending release's 1.3.0, which
    // marks the update as done. It must be set before restart(), which passes the identity on.
    identity.version = "1.3.0";
    restart();
    waitForTask(coordinator->initialize());
    EXPECT_FALSE(stored("pending"));
    EXPECT_FALSE(stored("staged"));
    EXPECT_EQ(coordinator->phase(), UpdatePhase::current) << coordinator->status().toStdString();
    EXPECT_FALSE(coordinator->candidate());
}

TEST_F(UpdateInstallTest, AStagedEnvelopeThatNoLongerVerifiesIsDroppedAndTheReleaseOfferedAgain) {
    const struct {
        const char* name;
        std::function<void(UpdateInstallTest&)> meanwhile;
    } cases[] = {
        {"expired",
         [](UpdateInstallTest& t) {
             // 24 hours on, the envelope stored with the package is out of date. The feed is
             // signed again with the moved clock so that the start-up check itself still succeeds.
             // The clock is not set back for the next case, whose feeds are built from the later
             // time as well.
             t.clock = t.clock.addSecs(24 * 3600);
             t.publish(Json::array({t.release()}));
         }},
        {"superseded",
         [](UpdateInstallTest& t) {
             // A newer feed with the same release, accepted by a check.
             t.publish(Json::array({t.release()}));
             // Fetching through the repository alone leaves the coordinator's staged record as it
             // was. In this case the record holds the feed with sequence 3, while 4 has been
             // accepted since.
             waitForTask(t.repository->fetch());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(staging());
        waitForTask(store->write(QStringLiteral("staged"), std::nullopt));
        restart();
        stage(Json::array({release()}));
        c.meanwhile(*this);
        // The second restart of the pass: the first gave a clean start for staging, and this one
        // makes the coordinator read the stored envelope again.
        restart();
        waitForTask(coordinator->initialize());
        EXPECT_FALSE(stored("staged"));
        EXPECT_FALSE(coordinator->stagedFile());
        EXPECT_EQ(coordinator->phase(), UpdatePhase::available) << coordinator->status().toStdString();
        EXPECT_TRUE(coordinator->canDownload());
    }
}

TEST_F(UpdateInstallTest, MalformedRecordsAreRemovedAndTheCleanUpStillRuns) {
    const auto escape = dir / "outside.nupkg";
    std::ofstream(escape) << "keep";
    Json traversal = release();
    // Joined to the staging folder with the usual extension this would be
    // "updates-v1/../outside.nupkg", which is the file created above. A record that names it must
    // not lead to that file being used or deleted.
    traversal["artifact"]["sha256"] = "../outside";
    Json foreign = release();
    // Everything else in this record is valid, so only the comparison with the installed
    // application's id can turn it down.
    foreign["applicationId"] = "someone_else";
    const struct {
        const char* name;
        const char* key;
        std::string text;
    } cases[] = {
        {"pending not JSON", "pending", "{"},
        {"pending not an object", "pending", "[1]"},
        {"pending without a release", "pending", R"({"other":1})"},
        {"pending breaking a release rule", "pending", R"({"release":{"releaseId":1}})"},
        {"pending artifact naming a path", "pending", Json{{"release", traversal}}.dump()},
        {"pending of another program", "pending", Json{{"release", foreign}}.dump()},
        {"staged not JSON", "staged", "nope"},
        {"staged without an envelope", "staged", R"({"releaseId":"r130"})"},
        {"staged envelope not signed", "staged", R"({"envelope":"{}","releaseId":"r130"})"},
    };
    publish(Json::array({release()}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is staged in this test, so the folder may not exist in the first pass, and the
        // stream below would not create it.
        fs::create_directories(staging());
        // An old leftover that the clean-up should delete. If a bad record ended the recovery
        // early, this file would still be there.
        const auto stale = staging() / "stale.partial";
        std::ofstream(stale) << "old";
        fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(25));
        waitForTask(store->write(QString::fromUtf8(c.key), QString::fromStdString(c.text)));
        waitForTask(store->write(QStringLiteral("lastAttempt"), std::nullopt));
        restart();
        waitForTask(coordinator->initialize());
        EXPECT_FALSE(stored(c.key));
        EXPECT_FALSE(fs::exists(stale));
        EXPECT_TRUE(fs::exists(escape));
        EXPECT_EQ(coordinator->phase(), UpdatePhase::available) << coordinator->status().toStdString();
    }
}

TEST_F(UpdateInstallTest, TheCleanUpDeletesOldFilesOfTheStagingFolderOnly) {
    stage(Json::array({release()}));
    // 25 and 23 hours lie on either side of the one-day limit, so the two partial files differ in
    // nothing but their age.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
    const auto recent = fs::file_time_type::clock::now() - std::chrono::hours(23);
    std::ofstream(staging() / "old.partial") << "x";
    std::ofstream(staging() / "recent.partial") << "x";
    // An old file one level down shows that the clean-up does not go into subfolders.
    fs::create_directories(staging() / "folder");
    std::ofstream(staging() / "folder" / "old") << "x";
    // The times are set after the writes, because writing would make the files new again. The lock
    // file exists since the download in stage() and is aged too, to show that it is kept for what
    // it is and not for being recent.
    for (const auto& path : {staging() / "old.partial", staging() / "folder" / "old", staging() / "transaction.lock"}) {
        fs::last_write_time(path, old);
    }
    fs::last_write_time(staging() / "recent.partial", recent);
    // The staged package itself is old but pending, so it is kept.
    waitForTask(store->write(QStringLiteral("pending"), QString::fromStdString(Json{{"release", release()}}.dump())));
    fs::last_write_time(stagedPath(), old);
    restart();
    waitForTask(coordinator->initialize());

    EXPECT_FALSE(fs::exists(staging() / "old.partial"));
    EXPECT_TRUE(fs::exists(staging() / "recent.partial"));
    EXPECT_TRUE(fs::exists(staging() / "folder" / "old"));
    EXPECT_TRUE(fs::exists(staging() / "transaction.lock"));
    EXPECT_TRUE(fs::exists(stagedPath()));
    EXPECT_EQ(coordinator->phase(), UpdatePhase::ready);
}

} // namespace
} // namespace korvane
