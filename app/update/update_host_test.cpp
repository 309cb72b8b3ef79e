// The update host's state with the real controller on the road's stand-ins:
// initialisation, the route of update requests (direct, or through the local
// proxy and the gateway while connected), start when ready, route changes
// ending requests in flight, a required version reaching the controller, and
// a Quit that ends the host's work at once.

#include "app/update/update_host.h"

#include "app/controller_for_updates.h"
#include "app/state/testing/controller_fakes.h"
#include "app/state/testing/controller_road.h"
#include "app/update/update_repository.h"
#include "app/update/update_store.h"
#include "tools/testsupport/update_test_names.h"
#include "tools/testsupport/probes.h"
#include "tools/testsupport/standin_process.h"
#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace korvane {
namespace {

using testing::spinUntil;

constexpr auto noSuppression = []() -> QCoro::Task<bool> { co_return false; };

// The installer's calls, and a package check that waits for the test.
struct InstallerCalls {
    int prepares = 0;
    int installs = 0;
    testing::Gate* packageCheck = nullptr;
};

class ManagedAdapter final : public UpdateAdapter {
public:
    explicit ManagedAdapter(InstallerCalls& calls) : calls_(calls) {}
    QCoro::Task<InstalledIdentity> identity() override {
        co_return InstalledIdentity{"korvane_app", "windows", "x64", "1.0.1", 3};
    }
    QCoro::Task<UpdateCapabilities> capabilities() override { co_return UpdateCapabilities{true, true, true, {}}; }
    QCoro::Task<bool> eligible(Release, bool) override { co_return true; }
    QCoro::Task<> prepare(Release, std::optional<std::filesystem::path>) override {
        ++calls_.prepares;
        if (calls_.packageCheck != nullptr) {
            co_await *calls_.packageCheck;
        }
    }
    QCoro::Task<> install(Release, std::optional<std::filesystem::path>) override {
        ++calls_.installs;
        co_return;
    }

private:
    InstallerCalls& calls_;
};

// A Quit as the runner's quit item makes it: the controller shuts down, then
// the update host ends its work, then the runner is answered.
QCoro::Task<> quit(AppController& controller, UpdateHost& host, bool& answered) {
    auto shuttingDown = controller.shutdown();
    co_await shuttingDown;
    auto disposing = host.dispose();
    co_await disposing;
    answered = true;
}

// An export of the fake native library, the very copy that the adapter loads.
template <typename Function>
Function fakeUpdater(const char* name) {
    void* const library = dlopen(KORVANE_FAKE_UPDATER, RTLD_NOW | RTLD_LOCAL);
    return library == nullptr ? nullptr : reinterpret_cast<Function>(dlsym(library, name));
}

class UpdateHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useDataFolder(dir.path());
        standin.setUpdateFolder(folder.path().string());
        road = std::make_unique<testing::Road>(standin.appConfig());
    }

    void TearDown() override {
        if (!controller) {
            return;
        }
        EXPECT_TRUE(spinUntil([this] { return controller->authPhase() != AuthPhase::booting; }));
        EXPECT_TRUE(spinUntil([this] { return !host || !host->coordinator() || !host->coordinator()->running(); }));
        host.reset();
        EXPECT_TRUE(spinUntil([this] { return controller->settled(); }));
        if (controller->connection().status() != ConnectionStatus::disconnected) {
            waitForTask(controller->disconnect());
        }
        link.reset();
        controller.reset();
        // A stopped proxy worker may still be joining; give it its grace.
        testing::awaitNoThreadNamed("korvane-proxy");
    }

    // The controller starts booting; signed in, it has the demo account's
    // first full residential plan active.
    void boot(bool signedIn = false) {
        if (signedIn) {
            testing::storeSignedInAccount(standin.appConfig(), standin.apiKey());
        }
        controller = std::make_unique<AppController>(road->api, *road->engine, road->store,
                                                     ControllerTimings{.bootMinimum = std::chrono::milliseconds(300)},
                                                     noSuppression);
        link = std::make_unique<ControllerForUpdates>(*controller);
    }

    // Signed in with the host's start-up check behind it.
    void startSignedIn() {
        boot(true);
        host = std::make_unique<UpdateHost>(*link, setup());
        ASSERT_TRUE(spinUntil([this] {
            return controller->activeMembership() != nullptr && controller->settled() && host->started() &&
                   !host->coordinator()->running();
        }));
    }

    void connect() {
        waitForTask(controller->connect());
        ASSERT_EQ(controller->connection().status(), ConnectionStatus::connected)
            << controller->connection().message().value_or("").toStdString();
    }

    // The feed on the second listener, 127.0.0.2, which the local proxy does not bypass.
    UpdateHostSetup setup() {
        UpdateHostSetup s;
        s.config = [this] {
            return UpdateConfig(key.keys(), QStringLiteral("https://127.0.0.2:%1").arg(standin.updatesPort()));
        };
        s.adapter = [this] { return std::make_unique<ManagedAdapter>(calls); };
        s.storeFile = dir / "preferences.json";
        s.stagingFolder = dir / "updates-v1";
        s.extraCaFiles = {QString::fromStdString((testing::testCertsDir() / "ca.crt").string())};
        return s;
    }

    // A feed offering this version with this package; the release as the feed has it.
    Release publish(const std::optional<std::string>& minimum, const std::string& package = "p",
                    const std::string& version = "1.0.2") {
        const Json release = sampleRelease("r102", version, package, "packages/p.nupkg");
        Json payload = samplePayload(QDateTime::currentDateTimeUtc(), ++sequence, Json::array({release}));
        if (minimum) {
            payload["minimumRequiredVersion"] = *minimum;
        }
        std::filesystem::create_directories(folder / "desktop/windows/x64");
        std::filesystem::create_directories(folder / "packages");
        std::ofstream(folder / "desktop/windows/x64/stable.json") << signFeed(payload.dump(), key);
        std::ofstream(folder / "packages/p.nupkg", std::ios::binary) << package;
        return Release(release);
    }

    [[nodiscard]] std::size_t feedRequests() const { return standin.requestsTo("/desktop/windows/x64/stable.json"); }

    // The gateway's CONNECT lines to the update origin's second listener.
    [[nodiscard]] std::size_t tunnelsToTheOrigin() const {
        const std::string line = "CONNECT 127.0.0.2:" + std::to_string(standin.updatesPort()) + " HTTP/1.1";
        const auto lines = standin.gatewayRequests();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    void expectCheckFailsWith(const char* message) {
        waitForTask(host->coordinator()->check(false));
        EXPECT_EQ(host->coordinator()->phase(), UpdatePhase::error);
        EXPECT_EQ(host->coordinator()->status(), message);
    }

    testing::TempDir dir;
    testing::TempDir folder;
    testing::StandinProcess standin;
    const SigningKey key = SigningKey::generate("test-key");
    std::unique_ptr<testing::Road> road;
    std::unique_ptr<AppController> controller;
    // The controller as the update host sees it, as the root adapts it.
    std::unique_ptr<ControllerForUpdates> link;
    std::unique_ptr<UpdateHost> host;
    InstallerCalls calls;
    std::int64_t sequence = 0;
};

TEST_F(UpdateHostTest, ABrokenConfigurationLeavesTheClientInactive) {
    UpdateHostSetup s = setup();
    s.config = [] { return UpdateConfig({}, QStringLiteral("http://not-https")); };
    boot();
    host = std::make_unique<UpdateHost>(*link, s);
    ASSERT_TRUE(spinUntil([this] { return !host->initializing(); }));
    EXPECT_EQ(host->coordinator(), nullptr);
    EXPECT_EQ(host->unavailableMessage(), "Update information is unavailable for this build.");
}

TEST_F(UpdateHostTest, StartsAfterTheBootRoutesDirectAndPassesARequiredVersionOn) {
    publish("1.0.2");
    boot();
    host = std::make_unique<UpdateHost>(*link, setup());
    ASSERT_TRUE(spinUntil([this] { return !host->initializing(); }));
    ASSERT_NE(host->coordinator(), nullptr);
    if (controller->authPhase() == AuthPhase::booting) {
        EXPECT_FALSE(host->started());
        try {
            (void)host->route();
            ADD_FAILURE() << "a route while booting";
        } catch (const UpdateFailure& failure) {
            EXPECT_STREQ(failure.what(), "Wait for the connection to settle before checking for updates.");
        }
    }
    ASSERT_TRUE(spinUntil([this] { return controller->authPhase() != AuthPhase::booting; }));
    EXPECT_EQ(host->route(), "DIRECT");
    EXPECT_TRUE(host->started());

    // The start-up check finds the minimum above 1.0.1: the controller hears it.
    ASSERT_TRUE(spinUntil([this] { return host->required(); }));
    EXPECT_TRUE(controller->updateRequired());
    EXPECT_FALSE(controller->canConnect());
    EXPECT_TRUE(host->blocking());
    host->close(); // a required update cannot be dismissed
    EXPECT_TRUE(host->blocking());
    EXPECT_FALSE(host->coordinator()->promptRequested());

    // A feed without the minimum lifts it.
    publish(std::nullopt);
    waitForTask(host->coordinator()->check(false));
    EXPECT_FALSE(host->required());
    EXPECT_FALSE(controller->updateRequired());
    EXPECT_EQ(host->coordinator()->phase(), UpdatePhase::available);
}

TEST_F(UpdateHostTest, AManualCheckWaitsWhileConnectingOrInError) {
    publish(std::nullopt);
    startSignedIn();
    const std::size_t before = feedRequests();

    // Connecting: the route refuses before anything is sent.
    auto connecting = controller->connect();
    ASSERT_EQ(controller->connection().status(), ConnectionStatus::connecting);
    expectCheckFailsWith("Wait for the connection to settle before checking for updates.");
    waitForTask(std::move(connecting));
    ASSERT_EQ(controller->connection().status(), ConnectionStatus::connected);
    waitForTask(controller->disconnect());

    // In error: an exit lookup that fails fails the next connect.
    standin.setFault("/json", {{"status", 500}});
    waitForTask(controller->connect());
    ASSERT_EQ(controller->connection().status(), ConnectionStatus::error);
    expectCheckFailsWith("Wait for the connection to settle before checking for updates.");
    EXPECT_EQ(feedRequests(), before);
}

TEST_F(UpdateHostTest, ConnectedTheFeedGoesThroughTheLocalProxyAndTheGateway) {
    publish(std::nullopt);
    startSignedIn();
    EXPECT_EQ(tunnelsToTheOrigin(), 0U); // the start-up check went direct
    connect();
    EXPECT_EQ(host->route(), QStringLiteral("PROXY 127.0.0.1:%1").arg(*road->engine->port()));
    waitForTask(host->coordinator()->check(false));
    EXPECT_EQ(host->coordinator()->phase(), UpdatePhase::available) << host->coordinator()->status().toStdString();
    EXPECT_EQ(tunnelsToTheOrigin(), 1U);
    EXPECT_EQ(standin.gatewayUsernames().back(), controller->endpoint()->username());

    waitForTask(controller->disconnect());
    EXPECT_EQ(host->route(), "DIRECT");
    waitForTask(host->coordinator()->check(false));
    EXPECT_EQ(host->coordinator()->phase(), UpdatePhase::available);
    EXPECT_EQ(tunnelsToTheOrigin(), 1U);
}

TEST_F(UpdateHostTest, ARouteChangeEndsADownloadInFlight) {
    // A package that trickles for about 26 s: 2 MiB in 2 KiB chunks, 25 ms apart.
    const Release release = publish(std::nullopt, std::string(2 << 20, 'k'));
    standin.setUpdateFault("packages/p.nupkg", {{"chunkBytes", 2048}, {"chunkDelayMs", 25}});
    startSignedIn();
    const struct {
        const char* name;
        bool connectedFirst;
        // No chunk arrives once the route changed: the closed connection's
        // failure, which the coordinator shows as its general text.
        bool closedConnection; // false: any failure
    } cases[] = {
        {"connecting while direct", false, true},
        // The disconnect closes the tunnel before the route changes.
        {"disconnecting while through the proxy", true, false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.connectedFirst) {
            connect();
        }
        std::int64_t received = 0;
        const auto file = dir / ("package-" + std::to_string(++run));
        auto downloading = host->repository()->download(
            release, file, [&received](std::int64_t got, std::int64_t) { received = got; });
        ASSERT_TRUE(spinUntil([&] { return received > 0; }));
        auto changing = c.connectedFirst ? controller->disconnect() : controller->connect();
        try {
            waitForTask(std::move(downloading));
            ADD_FAILURE() << "the download went on over the old route";
        } catch (const UpdateNetworkError&) {
        } catch (const std::exception& failure) {
            EXPECT_FALSE(c.closedConnection) << failure.what();
        }
        EXPECT_LT(received, std::int64_t{2} << 20);
        waitForTask(std::move(changing));
        if (!c.connectedFirst) {
            waitForTask(controller->disconnect());
        }
        ASSERT_EQ(controller->connection().status(), ConnectionStatus::disconnected);
    }
}

TEST_F(UpdateHostTest, DisposedWhileADownloadOrAFeedFetchWaitsItsRequestsEndBeforeTheObjectsGo) {
    // Both trickle far longer than the test runs.
    const Release release = publish(std::nullopt, std::string(2 << 20, 'k'));
    standin.setUpdateFault("packages/p.nupkg", {{"chunkBytes", 2048}, {"chunkDelayMs", 25}});
    startSignedIn();
    standin.setUpdateFault("desktop/windows/x64/stable.json", {{"chunkBytes", 1}, {"chunkDelayMs", 500}});
    std::int64_t received = 0;
    std::size_t fetches = 0;
    const struct {
        const char* name;
        std::function<QCoro::Task<>()> start;
        std::function<bool()> waiting;
    } cases[] = {
        {"download",
         [&] {
             return host->repository()->download(release, dir / "package",
                                                 [&received](std::int64_t got, std::int64_t) { received = got; });
         },
         [&] { return received > 0; }},
        {"feed fetch", [&] { return host->coordinator()->check(false); }, [&] { return feedRequests() > fetches; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!host) {
            host = std::make_unique<UpdateHost>(*link, setup());
            ASSERT_TRUE(spinUntil([this] { return host->started() && !host->coordinator()->running(); }));
        }
        fetches = feedRequests();
        bool resumed = false;
        auto request = [](QCoro::Task<> task, bool& done) -> QCoro::Task<> {
            try {
                co_await task;
            } catch (...) {
            }
            done = true;
        }(c.start(), resumed);
        ASSERT_TRUE(spinUntil(c.waiting));
        waitForTask(host->dispose());
        EXPECT_TRUE(resumed);
        host.reset();
        // Whatever woke late would now touch freed memory.
        QCoreApplication::processEvents();
        waitForTask(std::move(request));
    }
}

TEST_F(UpdateHostTest, AMinimumAboveTheInstalledVersionDisconnectsAndKeepsConnectingRefused) {
    publish(std::nullopt);
    startSignedIn();
    connect();
    publish("1.0.2");
    waitForTask(host->coordinator()->check(false));
    EXPECT_TRUE(host->required());
    EXPECT_TRUE(controller->updateRequired());
    ASSERT_TRUE(spinUntil([this] {
        return controller->connection().status() == ConnectionStatus::disconnected && controller->settled();
    }));
    EXPECT_FALSE(road->engine->port());
    EXPECT_FALSE(controller->canConnect());
    waitForTask(controller->connect());
    EXPECT_EQ(controller->connection().status(), ConnectionStatus::disconnected);

    // The next start knows it from the stored feed, before any check.
    host.reset();
    link.reset();
    controller.reset();
    boot();
    host = std::make_unique<UpdateHost>(*link, setup());
    ASSERT_TRUE(spinUntil([this] { return !host->initializing(); }));
    EXPECT_TRUE(host->required());
    EXPECT_TRUE(controller->updateRequired());
    ASSERT_TRUE(spinUntil([this] { return controller->activeMembership() != nullptr && controller->settled(); }));
    waitForTask(controller->connect());
    EXPECT_EQ(controller->connection().status(), ConnectionStatus::disconnected);
}

TEST_F(UpdateHostTest, WithAnAutomaticConnectionTheStartUpCheckWaitsForIt) {
    publish(std::nullopt);
    // A slow origin: a check begun before the connection would still be in flight.
    standin.setUpdateFault("desktop/windows/x64/stable.json", {{"chunkBytes", 64}, {"chunkDelayMs", 50}});
    testing::storeSignedInAccount(standin.appConfig(), standin.apiKey(), true);
    boot();
    host = std::make_unique<UpdateHost>(*link, setup());
    ASSERT_TRUE(spinUntil([this] {
        return controller->connection().status() == ConnectionStatus::connected && controller->settled() &&
               host->started() && !host->coordinator()->running();
    }));
    EXPECT_EQ(host->coordinator()->phase(), UpdatePhase::available) << host->coordinator()->status().toStdString();
    EXPECT_EQ(tunnelsToTheOrigin(), 1U);
}

TEST_F(UpdateHostTest, PromptsOnlyOnTheHomePageInTheForegroundWhileDisconnected) {
    publish(std::nullopt);
    UpdateHostSetup s = setup();
    // No spacing between attempts or prompts, no quiet time after a dismissal.
    s.timings = UpdateTimings{std::chrono::seconds(0), std::chrono::seconds(0), std::chrono::seconds(0), {}};
    boot(true);
    host = std::make_unique<UpdateHost>(*link, s);
    ASSERT_TRUE(spinUntil([this] {
        return controller->activeMembership() != nullptr && controller->settled() && host->started() &&
               !host->coordinator()->running();
    }));
    // The start-up considers a prompt once its check is done.
    EXPECT_TRUE(host->dialogOpen());
    host->close();
    EXPECT_FALSE(host->dialogOpen());

    const struct {
        const char* name;
        std::function<void()> enter;
        std::function<void()> leave;
        bool prompts;
    } cases[] = {
        {"home page on top, in the foreground", [] {}, [] {}, true},
        {"a page above the home page", [this] { host->setHomeOnTop(false); }, [this] { host->setHomeOnTop(true); },
         false},
        {"hidden", [this] { host->setForeground(false); }, [this] { host->setForeground(true); }, false},
        {"connected", [this] { connect(); }, [this] { waitForTask(controller->disconnect()); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.enter();
        waitForTask(host->coordinator()->check(true, true));
        EXPECT_EQ(host->coordinator()->phase(), UpdatePhase::available);
        EXPECT_EQ(host->dialogOpen(), c.prompts);
        host->close();
        c.leave();
    }

    // A resume checks at once, and prompts.
    const std::size_t before = feedRequests();
    host->setForeground(false);
    host->resumed();
    ASSERT_TRUE(spinUntil([this] { return !host->coordinator()->running(); }));
    EXPECT_EQ(feedRequests(), before + 1);
    EXPECT_TRUE(host->dialogOpen());
}

TEST_F(UpdateHostTest, DismissingWithoutACandidateStillPostponesPrompts) {
    publish(std::nullopt, "p", "1.0.1"); // the installed version: nothing newer
    boot();
    host = std::make_unique<UpdateHost>(*link, setup());
    ASSERT_TRUE(spinUntil([this] { return host->started() && !host->coordinator()->running(); }));
    ASSERT_FALSE(host->coordinator()->candidate().has_value());
    host->show();
    EXPECT_TRUE(host->dialogOpen());
    host->close();
    EXPECT_FALSE(host->dialogOpen());
    const auto stored = [this] {
        std::ifstream in(dir / "preferences.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(spinUntil([&] { return stored().find("laterUntil") != std::string::npos; })) << stored();
}

TEST_F(UpdateHostTest, AQuitDuringUpdateNowWaitsForThePackageCheckAndStartsNothingAfterIt) {
    const Release release = publish("1.0.2");
    testing::Gate packageCheck;
    calls.packageCheck = &packageCheck;
    startSignedIn();
    ASSERT_TRUE(host->required());
    auto& coordinator = *host->coordinator();
    int preparations = 0;
    QObject::connect(controller.get(), &AppController::changed, [&, preparing = false]() mutable {
        if (controller->preparingUpdate() && !preparing) {
            ++preparations;
        }
        preparing = controller->preparingUpdate();
    });

    auto updating = coordinator.updateNow();
    ASSERT_TRUE(spinUntil([&] { return packageCheck.waiting() == 1; }));
    ASSERT_EQ(coordinator.phase(), UpdatePhase::verifying);
    const std::size_t fetches = feedRequests();
    const std::size_t downloads = standin.requestsTo("/packages/p.nupkg");

    bool answered = false;
    auto quitting = quit(*controller, *host, answered);
    // The shutdown's own preparation is over: the host is being disposed.
    ASSERT_TRUE(spinUntil([&] { return preparations == 1 && !controller->preparingUpdate(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered) << "answered before the package check that ran had ended";
    packageCheck.open();
    waitForTask(std::move(quitting));
    waitForTask(std::move(updating));

    // Nothing after the check: no fetch, no download, no preparation of the
    // controller, no installer call.
    EXPECT_EQ(feedRequests(), fetches);
    EXPECT_EQ(standin.requestsTo("/packages/p.nupkg"), downloads);
    EXPECT_EQ(preparations, 1);
    EXPECT_EQ(calls.prepares, 1);
    EXPECT_EQ(calls.installs, 0);
    EXPECT_NE(coordinator.phase(), UpdatePhase::handingOff);
    EXPECT_FALSE(coordinator.running());
    EXPECT_FALSE(std::filesystem::exists(coordinator.file(release, true)));
}

TEST_F(UpdateHostTest, DisposedDuringItsIdentityCallItEndsOnlyOnceTheCallsWorkerHas) {
    const auto held = fakeUpdater<int (*)()>("fake_updater_held");
    const auto letGo = fakeUpdater<void (*)()>("fake_updater_let_go");
    ASSERT_TRUE(held && letGo);
    ::setenv("KORVANE_FAKE_UPDATER_MODE", "held", 1);
    // Whatever fails below, the call is let go and the next test runs as before.
    const struct LetGoAtTheEnd {
        void (*letGo)();
        ~LetGoAtTheEnd() {
            letGo();
            ::unsetenv("KORVANE_FAKE_UPDATER_MODE");
        }
    } atTheEnd{letGo};
    UpdateHostSetup s = setup();
    s.adapter = [] { return std::make_unique<DesktopInstallerAdapter>(KORVANE_FAKE_UPDATER); };
    boot();
    host = std::make_unique<UpdateHost>(*link, s);
    ASSERT_TRUE(spinUntil([&] { return held() == 1; }));
    EXPECT_EQ(testing::threadsNamed("korvane-update-call"), 1);

    bool disposed = false;
    auto disposing = [](UpdateHost& h, bool& done) -> QCoro::Task<> {
        auto ending = h.dispose();
        co_await ending;
        done = true;
    }(*host, disposed);
    QCoreApplication::processEvents();
    EXPECT_FALSE(disposed) << "disposed with the identity call's worker still running";
    letGo();
    waitForTask(std::move(disposing));
    testing::awaitNoThreadNamed("korvane-update-call");
    // The start-up stopped after the call: nothing was built, nothing fetched.
    EXPECT_EQ(host->coordinator(), nullptr);
    EXPECT_EQ(feedRequests(), 0U);
}

} // namespace
} // namespace korvane
