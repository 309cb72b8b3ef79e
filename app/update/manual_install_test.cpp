// A manual install while connected, with the real controller and update
// host on the road's stand-ins: the connection goes down and the user's
// proxy values are back before the installer is called, and the next start
// skips the automatic connection once.

#include "app/controller_for_updates.h"
#include "app/state/testing/controller_fakes.h"
#include "app/state/testing/controller_road.h"
#include "app/state/testing/registry_checks.h"
#include "app/update/update_host.h"
#include "app/update/update_store.h"
#include "tools/testsupport/feed_signer.h"
#include "tools/testsupport/probes.h"
#include "tools/testsupport/standin_process.h"
#include "tools/testsupport/test_env.h"
#include "app/testing/wait_task.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korvane {
namespace {

using testing::spinUntil;
using testing::waitForTask;

// What the installer saw when the package was handed to it.
struct HandOff {
    std::optional<std::string> proxyEnable;
    std::optional<std::string> proxyServer;
    ConnectionStatus status = ConnectionStatus::connected;
};

// Installs nothing. It finds a release eligible at once and has nothing to prepare, so whether the
// install step is reached depends on the coordinator and the host. What it adds is a snapshot of
// the proxy values and the connection at the moment install is called.
class WatchingAdapter final : public UpdateAdapter {
public:
    // Keeps references only, so the proxy values, the controller and the slot for the result must
    // outlive the host that uses this adapter.
    WatchingAdapter(const testing::UserProxyValues& user, const AppController& controller, std::optional<HandOff>& seen)
        : user_(user), controller_(controller), seen_(seen) {}
    QCoro::Task<InstalledIdentity> identity() override {
        // The version lies below the 1.0.2 that SetUp puts in the feed, so a check has a newer
        // release to find.
        co_return InstalledIdentity{"korvane_app", "windows", "x64", "1.0.1", 3};
    }
    QCoro::Task<UpdateCapabilities> capabilities() override { co_return UpdateCapabilities{true, true, true, {}}; }
    QCoro::Task<bool> eligible(Release, bool) override { co_return true; }
    QCoro::Task<> prepare(Release, std::optional<std::filesystem::path>) override { co_return; }
    QCoro::Task<> install(Release, std::optional<std::filesystem::path>) override {
        // Read during the call and not afterwards, since a later look could not tell a restore
        // before the hand-off from one after it.
        seen_ = HandOff{user_.value("ProxyEnable"), user_.value("ProxyServer"), controller_.connection().status()};
        co_return;
    }

private:
    const testing::UserProxyValues& user_;
    const AppController& controller_;
    std::optional<HandOff>& seen_;
};

class ManualInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useDataFolder(dir.path());
        user = std::make_unique<testing::UserProxyValues>(dir / "registry.json");
        standin.setUpdateFolder(folder.path().string());
        testing::storeSignedInAccount(standin.appConfig(), standin.apiKey(), true);
        road = std::make_unique<testing::Road>(standin.appConfig());

        // The same bytes go to the package file and into the release entry, so the feed describes
        // exactly what is served.
        const std::string package(64 * 1024, 'p');
        std::filesystem::create_directories(folder / "packages");
        std::ofstream(folder / "packages/p.nupkg", std::ios::binary) << package;
        const Json payload =
            testing::samplePayload(QDateTime::currentDateTimeUtc(), 1,
                                   Json::array({testing::sampleRelease("r102", "1.0.2", package, "packages/p.nupkg")}));
        std::filesystem::create_directories(folder / "desktop/windows/x64");
        // Signed with the key whose public half setup() hands to UpdateConfig, so the two must
        // stay the same key.
        std::ofstream(folder / "desktop/windows/x64/stable.json") << testing::signFeed(payload.dump(), key);
    }

    // Also ends a run that a failed ASSERT cut short. After a test that called stop() itself, both
    // pointers are null and the call does nothing.
    void TearDown() override {
        stop();
        testing::awaitNoThreadNamed("korvane-proxy");
    }

    // One start of the app: the controller with the update store's restart
    // record, as the composition root makes it.
    AppController& start() {
        // Cleared so that an answer from an earlier start cannot pass for this one's.
        suppressed.reset();
        controller = std::make_unique<AppController>(
            road->api, *road->engine, road->store, ControllerTimings{.bootMinimum = {}}, [this]() -> QCoro::Task<bool> {
                auto consuming = UpdateStore::consumeRestartSuppression();
                suppressed = co_await consuming;
                co_return *suppressed;
            });
        link = std::make_unique<ControllerForUpdates>(*controller);
        // The test reads suppressed as soon as this returns, so boot must be over first. It is an
        // EXPECT because an ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(spinUntil([this] { return controller->authPhase() != AuthPhase::booting; }));
        return *controller;
    }

    // Takes the app down from its users to what they use: the host, which was built on link, then
    // link, then the controller. Each part is first left to finish its work. A second call finds
    // null pointers and does nothing.
    void stop() {
        if (host) {
            // A host that has no coordinator yet counts as idle.
            EXPECT_TRUE(spinUntil([this] { return !host->coordinator() || !host->coordinator()->running(); }));
            host.reset();
        }
        if (controller) {
            EXPECT_TRUE(spinUntil([this] { return controller->settled(); }));
            waitForTask(controller->dispose());
            link.reset();
            controller.reset();
        }
    }

    UpdateHostSetup setup() {
        UpdateHostSetup s;
        s.config = [this] { return UpdateConfig(key.keys(), standin.httpsOrigin()); };
        // Dereferences the controller when it is called, so a host needs a start() before it.
        s.adapter = [this] { return std::make_unique<WatchingAdapter>(*user, *controller, seen); };
        s.stagingFolder = dir / "updates-v1";
        s.extraCaFiles = {QString::fromStdString((testing::testCertsDir() / "ca.crt").string())};
        return s;
    }

    // Members are destroyed in reverse order, so the host goes before link, link before the
    // controller, the controller before the road, and the folders last.
    testing::TempDir dir;
    testing::TempDir folder;
    std::unique_ptr<testing::UserProxyValues> user;
    testing::StandinProcess standin;
    const testing::SigningKey key = testing::SigningKey::generate("test-key");
    std::unique_ptr<testing::Road> road;
    std::unique_ptr<AppController> controller;
    // The controller as the update host sees it, as the root adapts it.
    std::unique_ptr<ControllerForUpdates> link;
    std::unique_ptr<UpdateHost> host;
    // Filled by the adapter's install alone, so an empty value means that the installer was never
    // reached.
    std::optional<HandOff> seen;
    // What the last start's boot was told about the automatic connection.
    std::optional<bool> suppressed;
};

TEST_F(ManualInstallTest, ConnectedItDisconnectsRestoresHandsOffAndTheNextStartStaysDisconnectedOnce) {
    auto& c = start();
    EXPECT_EQ(suppressed, false);
    ASSERT_TRUE(spinUntil([&] { return c.connection().status() == ConnectionStatus::connected; }, 120'000))
        << c.connection().message().value_or(QString()).toStdString();
    // The app's own proxy must be on here, or finding 0x0 at the hand-off would prove nothing.
    ASSERT_EQ(user->value("ProxyEnable"), "0x1");

    host = std::make_unique<UpdateHost>(*link, setup());
    int handOffs = 0;
    QObject::connect(host.get(), &UpdateHost::handedOff, [&] { ++handOffs; });
    // Lets the work that the host begins by itself end before the manual steps start.
    ASSERT_TRUE(spinUntil([&] { return host->started() && !host->coordinator()->running(); }, 120'000));
    auto& coordinator = *host->coordinator();
    // The 16 characters end at the colon, so the port is not compared.
    EXPECT_EQ(host->route().left(16), "PROXY 127.0.0.1:");
    waitForTask(coordinator.check());
    waitForTask(coordinator.download());
    ASSERT_EQ(coordinator.phase(), UpdatePhase::ready) << coordinator.status().toStdString();
    // Checking and downloading leave the connection up; the install is what takes it down.
    EXPECT_EQ(c.connection().status(), ConnectionStatus::connected);

    waitForTask(coordinator.install());
    EXPECT_EQ(coordinator.phase(), UpdatePhase::handingOff) << coordinator.status().toStdString();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->status, ConnectionStatus::disconnected);
    EXPECT_EQ(seen->proxyEnable, "0x0");
    EXPECT_EQ(seen->proxyServer, "proxy.corp:3128");
    user->expectRestored();
    EXPECT_EQ(handOffs, 1);
    EXPECT_FALSE(c.preparingUpdate());
    // Drops the host and the controller, so the next start can learn of the install only from what
    // the update store kept.
    stop();

    // The install did not happen here, but the next start must not connect.
    auto& next = start();
    EXPECT_EQ(suppressed, true);
    // Waits until the controller has settled with a membership, so that disconnected is its final
    // state and not a moment before an attempt to connect.
    EXPECT_TRUE(spinUntil([&] { return next.activeMembership() && next.settled(); }));
    EXPECT_EQ(next.connection().status(), ConnectionStatus::disconnected);
    EXPECT_EQ(user->value("ProxyEnable"), "0x0");
    stop();

    // Only once.
    auto& third = start();
    // The second start used up the record, so this one is told false and connects by itself.
    EXPECT_EQ(suppressed, false);
    EXPECT_TRUE(spinUntil([&] { return third.connection().status() == ConnectionStatus::connected; }, 120'000));
    // The end leaves nothing for the controller's disposal to stop.
    waitForTask(third.disconnect());
    user->expectRestored();
}

} // namespace
} // namespace korvane
