// The update host's state with the real controller on the road's stand-ins:
// initialisation, the route of update requests, start when ready and a
// required version reaching the controller.

#include "app/update/update_host.h"

#include "app/state/controller_fakes.h"
#include "app/state/controller_road.h"
#include "app/update/update_store.h"
#include "tools/testsupport/feed_signer.h"
#include "tools/testsupport/probes.h"
#include "tools/testsupport/standin_process.h"
#include "tools/testsupport/test_env.h"
#include "tools/testsupport/wait_task.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace korvane {
namespace {

using testing::samplePayload;
using testing::sampleRelease;
using testing::signFeed;
using testing::SigningKey;
using testing::spinUntil;
using testing::waitForTask;

constexpr auto noSuppression = []() -> QCoro::Task<bool> { co_return false; };

class ManagedAdapter final : public UpdateAdapter {
public:
    QCoro::Task<InstalledIdentity> identity() override {
        co_return InstalledIdentity{"korvane_app", "windows", "x64", "1.0.1", 3};
    }
    QCoro::Task<UpdateCapabilities> capabilities() override { co_return UpdateCapabilities{true, true, true, {}}; }
    QCoro::Task<bool> eligible(Release, bool) override { co_return true; }
    QCoro::Task<> prepare(Release, std::optional<std::filesystem::path>) override { co_return; }
    QCoro::Task<> install(Release, std::optional<std::filesystem::path>) override { co_return; }
};

class UpdateHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useDataFolder(dir.path());
        standin.setUpdateFolder(folder.path().string());
        road = std::make_unique<testing::Road>(standin.appConfig());
        controller = std::make_unique<AppController>(road->api, *road->engine, road->store,
                                                     ControllerTimings{.bootMinimum = std::chrono::milliseconds(300)},
                                                     noSuppression);
    }

    void TearDown() override {
        EXPECT_TRUE(spinUntil([this] { return controller->authPhase() != AuthPhase::booting; }));
        EXPECT_TRUE(spinUntil([this] { return !host || !host->coordinator() || !host->coordinator()->running(); }));
        host.reset();
        EXPECT_TRUE(spinUntil([this] { return controller->settled(); }));
        controller.reset();
    }

    UpdateHostSetup setup() {
        UpdateHostSetup s;
        s.config = [this] { return UpdateConfig(key.keys(), standin.httpsOrigin()); };
        s.adapter = [] { return std::make_unique<ManagedAdapter>(); };
        s.storeFile = dir / "preferences.json";
        s.stagingFolder = dir / "updates-v1";
        s.extraCaFiles = {QString::fromStdString((testing::testCertsDir() / "ca.crt").string())};
        return s;
    }

    void publish(const std::optional<std::string>& minimum, const std::string& version = "1.0.2") {
        Json payload = samplePayload(QDateTime::currentDateTimeUtc(), ++sequence,
                                     Json::array({sampleRelease("r1", version, "p", "packages/p.nupkg")}));
        if (minimum)
            payload["minimumRequiredVersion"] = *minimum;
        std::filesystem::create_directories(folder / "desktop/windows/x64");
        std::ofstream(folder / "desktop/windows/x64/stable.json") << signFeed(payload.dump(), key);
    }

    testing::TempDir dir;
    testing::TempDir folder;
    testing::StandinProcess standin;
    const SigningKey key = SigningKey::generate("test-key");
    std::unique_ptr<testing::Road> road;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<UpdateHost> host;
    std::int64_t sequence = 0;
};

TEST_F(UpdateHostTest, ABrokenConfigurationLeavesTheClientInactive) {
    UpdateHostSetup s = setup();
    s.config = [] { return UpdateConfig({}, QStringLiteral("http://not-https")); };
    host = std::make_unique<UpdateHost>(*controller, s);
    ASSERT_TRUE(spinUntil([this] { return !host->initializing(); }));
    EXPECT_EQ(host->coordinator(), nullptr);
    EXPECT_EQ(host->unavailableMessage(), "Update information is unavailable for this build.");
}

TEST_F(UpdateHostTest, StartsAfterTheBootRoutesDirectAndPassesARequiredVersionOn) {
    publish("1.0.2");
    host = std::make_unique<UpdateHost>(*controller, setup());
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

TEST_F(UpdateHostTest, DismissingWithoutACandidateStillPostponesPrompts) {
    publish(std::nullopt, "1.0.1"); // the installed version: nothing newer
    host = std::make_unique<UpdateHost>(*controller, setup());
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

} // namespace
} // namespace korvane
