// The app library as the runner hosts it: the engine loads it from its
// project folder (offscreen) and runs its entry point; the app works against
// the stand-in service and the registry stand-in, with a signed-in account
// in the stores, and the test plays the runner's end of the desktop channel.

#include "app/app_objects.h"
#include "app/state/testing/controller_fakes.h"
#include "app/state/testing/controller_road.h"
#include "app/state/testing/registry_checks.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "tools/testsupport/probes.h"
#include "tools/testsupport/standin_process.h"
#include "tools/testsupport/test_env.h"
#include "app/testing/wait_task.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::spinUntil;

struct Shown {
    std::string status;
    bool connected;
    bool canConnect;
};

class AppLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useDataFolder(dir.path());
        qputenv("KORVANE_TEST_STANDIN_ORIGIN", standin.httpsOrigin().toUtf8());
        qputenv("KORVANE_TEST_STANDIN_CA", QByteArray::fromStdString((testing::testCertsDir() / "ca.crt").string()));
        testing::storeSignedInAccount(standin.appConfig(), standin.apiKey());
    }

    [[nodiscard]] std::optional<std::string> registryValue(const std::string& name) const { return user.value(name); }

    testing::TempDir dir;
    testing::UserProxyValues user{(testing::useDataFolder(dir.path()), dir / "registry.json")};
    testing::StandinProcess standin;
};

TEST_F(AppLibraryTest, TheChannelCarriesTheStateConnectsAndShutsDown) {
    engine::EngineProject project(KORVANE_STANDIN_APP_PROJECT);
    project.setEntryArguments({"--ignored"});
    auto view = std::make_unique<engine::ViewController>(1280, 720, project);
    ASSERT_NE(view->engine(), nullptr);

    std::vector<Shown> shown;
    std::optional<std::size_t> shownAtFirstFrame;
    auto channel = std::make_unique<engine::MethodChannel>(view->engine()->hostMessenger(), u"io.korvane.desktop"_qs);
    auto& runner = *channel;
    runner.setMethodCallHandler([&](const engine::MethodCall& call, const engine::MethodResult& result) {
        const auto* map = call.arguments.get<engine::EncodableMap>();
        ASSERT_TRUE(call.method == "connection" && map != nullptr);
        shown.push_back({*engine::findKey(*map, "status")->get<std::string>(),
                         *engine::findKey(*map, "connected")->get<bool>(),
                         *engine::findKey(*map, "canConnect")->get<bool>()});
        result.success();
    });
    view->engine()->setNextFrameCallback([&] { shownAtFirstFrame = shown.size(); });

    // After the first frame the runner hears "Disconnected".
    ASSERT_TRUE(spinUntil([&] { return shownAtFirstFrame && shown.size() > *shownAtFirstFrame; }));
    EXPECT_EQ(shown[*shownAtFirstFrame].status, "Disconnected");
    EXPECT_FALSE(shown[*shownAtFirstFrame].connected);

    // Once the stored account has loaded its plans, connecting is allowed.
    ASSERT_TRUE(spinUntil([&] { return !shown.empty() && shown.back().canConnect; }));
    const auto before = shown.size();
    std::optional<engine::MethodReply> toggled;
    runner.invokeMethod("toggleConnection", {}, [&](const engine::MethodReply& reply) { toggled = reply; });
    ASSERT_TRUE(spinUntil([&] { return toggled.has_value(); }));
    EXPECT_EQ(toggled->kind, engine::MethodReply::Kind::success);
    std::vector<std::string> statuses;
    for (auto i = before; i < shown.size(); ++i) {
        if (statuses.empty() || statuses.back() != shown[i].status) {
            statuses.push_back(shown[i].status);
        }
    }
    // Notifications before the connect step starts still carry "Disconnected".
    while (!statuses.empty() && statuses.front() == "Disconnected") {
        statuses.erase(statuses.begin());
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"Connecting", "Connected"}));
    ASSERT_TRUE(shown.back().connected);
    EXPECT_EQ(registryValue("ProxyEnable"), "0x1");
    EXPECT_NE(registryValue("ProxyServer"), "proxy.corp:3128");

    std::optional<engine::MethodReply> shutDown;
    runner.invokeMethod("shutdown", {}, [&](const engine::MethodReply& reply) { shutDown = reply; });
    ASSERT_TRUE(spinUntil([&] { return shutDown.has_value(); }));
    EXPECT_EQ(shutDown->kind, engine::MethodReply::Kind::success);
    user.expectRestored();

    // As the runner does: the channel goes before the engine.
    channel.reset();
    view.reset();
    testing::awaitNoThreadNamed("korvane-proxy");
}

} // namespace
} // namespace korvane
