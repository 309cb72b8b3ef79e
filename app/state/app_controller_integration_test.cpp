// The main road without screens: the controller signs in against the
// stand-in service, connects through the local proxy and the stand-in's
// authenticating gateway, points the stand-in registry at it and puts the
// user's values back. curl plays the user's program, using the address that
// the registry holds.

#include "app/state/testing/controller_road.h"
#include "app/state/testing/registry_checks.h"

#include "app/data/format.h"
#include "app/state/testing/controller_fakes.h"
#include "tools/testsupport/probes.h"
#include "tools/testsupport/standin_process.h"
#include "tools/testsupport/test_gateway.h"
#include "tools/testsupport/test_env.h"
#include "tools/testsupport/test_target_server.h"
#include "app/testing/wait_task.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <random>

namespace korvane {
namespace {

using testing::spinUntil;
using testing::waitForTask;

constexpr auto noSuppression = []() -> QCoro::Task<bool> { co_return false; };

struct Curl {
    int exitCode;
    QString body;
};

class ControllerRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useDataFolder(dir.path());
        // The user's own proxy settings before Korvane touched them.
        user = std::make_unique<testing::UserProxyValues>(dir / "registry.json");
        road = std::make_unique<testing::Road>(standin.appConfig());
    }

    void TearDown() override {
        if (controller) {
            EXPECT_TRUE(spinUntil([this] { return controller->settled(); }));
            controller.reset();
        }
        // A stopped worker may still be joining; give it its grace.
        testing::awaitNoThreadNamed("korvane-proxy");
    }

    [[nodiscard]] const platform::RegistryFile& registry() const { return user->registry(); }

    [[nodiscard]] std::optional<std::string> registryValue(const std::string& name) const { return user->value(name); }

    // The user's values exactly as they were, and no backup left.
    void expectRestored() const {
        user->expectRestored();
        EXPECT_FALSE(waitForTask(road->store.readProxyBackup()));
    }

    AppController& boot() {
        controller = std::make_unique<AppController>(road->api, *road->engine, road->store,
                                                     ControllerTimings{.bootMinimum = {}}, noSuppression);
        EXPECT_TRUE(spinUntil([this] { return controller->authPhase() != AuthPhase::booting; }));
        return *controller;
    }

    // Signed in with a padded key, the first full residential plan active.
    AppController& signedIn() {
        auto& c = boot();
        const auto session = waitForTask(road->api.verifyApiKey(u"  "_qs + standin.apiKey() + u"\n"_qs));
        waitForTask(c.signIn(session));
        EXPECT_TRUE(c.memberships());
        for (const auto& membership : c.usableMemberships()) {
            if (membership.residential() != nullptr && membership.residential()->pool() == ResidentialPool::full) {
                waitForTask(c.selectMembership(membership.id()));
                break;
            }
        }
        EXPECT_TRUE(c.activeMembership());
        return c;
    }

    // curl through the proxy that the registry names, as a browser would.
    [[nodiscard]] Curl curl(const QString& url) const {
        QProcess process;
        QStringList arguments{u"-s"_qs, u"--max-time"_qs, u"10"_qs, url};
        if (registryValue("ProxyEnable") == "0x1") {
            arguments.prepend(QString::fromStdString("http://" + registryValue("ProxyServer").value_or("")));
            arguments.prepend(u"-x"_qs);
        }
        process.start(u"curl"_qs, arguments);
        process.waitForFinished(15000);
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
    }

    // The exit lookup on 127.0.0.2, which the local proxy does not bypass, as the product's.
    void lookUpBehindTheGateway() {
        AppConfig config = standin.appConfig();
        config.exitLookupUrl = QStringLiteral("https://127.0.0.2:%1/json").arg(standin.updatesPort());
        road = std::make_unique<testing::Road>(config);
    }

    [[nodiscard]] std::string activeSession() const { return controller->endpoint()->sessionId().value_or(""); }

    korvane::testing::TempDir dir;
    std::unique_ptr<testing::UserProxyValues> user;
    korvane::testing::StandinProcess standin;
    std::unique_ptr<testing::Road> road;
    std::unique_ptr<AppController> controller;
};

const ResidentialTarget germany(GeoCountry(u"de"_qs, u"Germany"_qs), std::nullopt, std::nullopt, std::nullopt);
const ResidentialTarget france(GeoCountry(u"fr"_qs, u"France"_qs), std::nullopt, std::nullopt, std::nullopt);

TEST_F(ControllerRoadTest, ConnectsThroughTheGatewayReconnectsAndRestoresEverything) {
    auto& c = signedIn();
    const auto membershipId = c.activeMembership()->id();
    waitForTask(c.setTarget(membershipId, germany));
    waitForTask(c.connect());
    ASSERT_EQ(c.connection().status(), ConnectionStatus::connected)
        << c.connection().message().value_or("").toStdString();
    // The lookup on 127.0.0.1 is bypassed: it sees the direct address, which has no country.
    EXPECT_EQ(c.connection().exitIp(), u"127.0.0.1"_qs);
    EXPECT_EQ(c.connection().exitCountry(), std::nullopt);

    const auto port = *road->engine->port();
    EXPECT_EQ(registryValue("ProxyServer"), "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(registryValue("ProxyEnable"), "0x1");

    // A site behind the gateway: the gateway names the plan's targeting.
    testing::TestTargetServer site(testing::TestTargetServer::Mode::http);
    const auto before = standin.gatewayUsernames().size();
    const auto viaGateway = curl(QStringLiteral("http://site.test:%1/page").arg(site.port()));
    EXPECT_EQ(viaGateway.exitCode, 0);
    EXPECT_EQ(viaGateway.body, u"ok"_qs);
    const auto usernames = standin.gatewayUsernames();
    ASSERT_GT(usernames.size(), before);
    EXPECT_EQ(QString::fromStdString(usernames.back()), QString::fromStdString(c.endpoint()->username()));
    EXPECT_TRUE(usernames.back().find("country-de") != std::string::npos) << usernames.back();
    EXPECT_TRUE(usernames.back().find(activeSession()) != std::string::npos) << usernames.back();

    // A bypassed host goes direct: the gateway sees nothing more.
    const auto direct = curl(QStringLiteral("http://127.0.0.1:%1/").arg(site.port()));
    EXPECT_EQ(direct.body, u"ok"_qs);
    EXPECT_EQ(standin.gatewayUsernames().size(), usernames.size());

    // Settings keep the sticky session, a new target or a new address renews it.
    const auto first = activeSession();
    waitForTask(c.updateSettings(c.settings().copyWith({.strict = true})));
    ASSERT_EQ(c.connection().status(), ConnectionStatus::connected);
    EXPECT_EQ(activeSession(), first);
    waitForTask(c.setTarget(membershipId, france));
    const auto second = activeSession();
    EXPECT_NE(second, first);
    waitForTask(c.newIp());
    EXPECT_NE(activeSession(), second);
    EXPECT_EQ(c.connection().status(), ConnectionStatus::connected);
    EXPECT_EQ(*road->engine->port(), port); // reconnects keep the worker

    waitForTask(c.disconnect());
    EXPECT_EQ(c.connection().status(), ConnectionStatus::disconnected);
    expectRestored();
    EXPECT_FALSE(testing::acceptsOnLoopback(port));
}

// An exit lookup that the local proxy does not bypass, as the product's:
// the gateway leaves from the chosen country's own address, and the
// dashboard's exit address moves with the location.
TEST_F(ControllerRoadTest, BehindTheGatewayTheExitAddressFollowsTheChosenCountry) {
    lookUpBehindTheGateway();
    auto& c = signedIn();
    const auto membershipId = c.activeMembership()->id();
    const struct {
        const ResidentialTarget& target;
        const char* address;
        const char* country;
    } cases[] = {
        {germany, "127.100.101.1", "de"},
        {france, "127.102.114.1", "fr"},
    };
    for (const auto& place : cases) {
        SCOPED_TRACE(place.country);
        waitForTask(c.setTarget(membershipId, place.target));
        if (c.connection().status() != ConnectionStatus::connected) {
            waitForTask(c.connect());
        }
        ASSERT_EQ(c.connection().status(), ConnectionStatus::connected)
            << c.connection().message().value_or("").toStdString();
        EXPECT_EQ(c.connection().exitIp(), QString::fromUtf8(place.address));
        EXPECT_EQ(c.connection().exitCountry(), QString::fromUtf8(place.country));
    }
    waitForTask(c.disconnect());
    expectRestored();
}

TEST_F(ControllerRoadTest, BehindTheGatewayAnIspAddressLeavesFromItsOwnCountry) {
    lookUpBehindTheGateway();
    auto& c = signedIn();
    waitForTask(c.selectMembership(u"isp-static"_qs));
    const auto addresses = waitForTask(road->api.ispIps(u"isp-static"_qs));
    const auto newYork = std::find_if(addresses.begin(), addresses.end(), [](const IspIp& ip) {
        return ip.country() == u"us"_qs && ip.city() == u"New York"_qs;
    });
    ASSERT_NE(newYork, addresses.end());
    waitForTask(c.setTarget(u"isp-static"_qs, IspTarget(*newYork)));
    waitForTask(c.connect());
    ASSERT_EQ(c.connection().status(), ConnectionStatus::connected)
        << c.connection().message().value_or("").toStdString();
    EXPECT_EQ(c.connection().exitIp(), u"127.117.115.1"_qs);
    EXPECT_EQ(c.connection().exitCountry(), u"us"_qs);
    waitForTask(c.disconnect());
    expectRestored();
}

// A random location leaves from a country the gateway picks for the
// session, and stays there while the session does.
TEST_F(ControllerRoadTest, BehindTheGatewayARandomLocationShowsTheCountryOfItsSession) {
    lookUpBehindTheGateway();
    auto& c = signedIn();
    waitForTask(c.setTarget(c.activeMembership()->id(), ResidentialTarget::empty()));
    waitForTask(c.connect());
    ASSERT_EQ(c.connection().status(), ConnectionStatus::connected)
        << c.connection().message().value_or("").toStdString();
    EXPECT_EQ(c.endpoint()->username().find("-country-"), std::string::npos) << c.endpoint()->username();
    const auto country = c.connection().exitCountry();
    ASSERT_TRUE(country);
    const auto address = c.connection().exitIp();
    EXPECT_EQ(address, QString::fromStdString(testing::exitAddressOf(country->toStdString())));

    // A change that keeps the session keeps its country.
    const auto session = activeSession();
    waitForTask(c.updateSettings(c.settings().copyWith({.strict = true})));
    ASSERT_EQ(c.connection().status(), ConnectionStatus::connected);
    ASSERT_EQ(activeSession(), session);
    EXPECT_EQ(c.connection().exitCountry(), country);
    EXPECT_EQ(c.connection().exitIp(), address);
    waitForTask(c.disconnect());
    expectRestored();
}

TEST_F(ControllerRoadTest, AGatewayRefusalWhileConnectedShowsAtOnceAndRestoresTheRegistry) {
    auto& c = signedIn();
    waitForTask(c.connect());
    ASSERT_EQ(c.connection().status(), ConnectionStatus::connected);
    standin.setGatewayAnswer("HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
    testing::TestTargetServer site(testing::TestTargetServer::Mode::http);
    const auto refused = curl(QStringLiteral("http://site.test:%1/").arg(site.port()));
    EXPECT_TRUE(refused.body.isEmpty() || !refused.body.contains(u"ok"_qs));
    ASSERT_TRUE(spinUntil([&] { return c.connection().status() == ConnectionStatus::error; }));
    EXPECT_EQ(c.connection().message(),
              u"Korvane rejected the proxy login. Check your plan is active and has traffic left."_qs);
    ASSERT_TRUE(spinUntil([&] { return c.settled(); }));
    expectRestored();
    EXPECT_TRUE(c.canConnect());
}

TEST_F(ControllerRoadTest, AnIspAddressConnectsWithItsIdAsUserName) {
    auto& c = signedIn();
    const Membership* plan = nullptr;
    for (const auto& membership : *c.memberships()) {
        if (membership.isp() != nullptr && membership.usable()) {
            plan = &membership;
            break;
        }
    }
    ASSERT_NE(plan, nullptr);
    const auto id = plan->id();
    const auto addresses = waitForTask(road->api.ispIps(id));
    ASSERT_FALSE(addresses.empty());
    waitForTask(c.selectMembership(id));
    waitForTask(c.setTarget(id, IspTarget(addresses.front())));
    waitForTask(c.connect());
    ASSERT_EQ(c.connection().status(), ConnectionStatus::connected)
        << c.connection().message().value_or("").toStdString();

    testing::TestTargetServer site(testing::TestTargetServer::Mode::http);
    EXPECT_EQ(curl(QStringLiteral("http://site.test:%1/").arg(site.port())).body, u"ok"_qs);
    EXPECT_EQ(QString::fromStdString(standin.gatewayUsernames().back()), addresses.front().id());
    EXPECT_FALSE(c.endpoint()->sessionId());
    waitForTask(c.disconnect());
    expectRestored();
}

TEST_F(ControllerRoadTest, RapidTogglesEndInOneConsistentState) {
    auto& c = signedIn();
    std::mt19937 random(7);
    std::vector<QCoro::Task<>> toggles;
    for (int i = 0; i < 20; ++i) {
        toggles.push_back(c.toggleConnection());
        spinUntil([] { return false; }, static_cast<int>(random() % 40));
    }
    for (auto& toggle : toggles) {
        waitForTask(std::move(toggle));
    }
    ASSERT_TRUE(spinUntil([&] { return c.settled(); }));
    EXPECT_LE(testing::threadsNamed("korvane-proxy"), 1);
    const auto status = c.connection().status();
    ASSERT_TRUE(status == ConnectionStatus::connected || status == ConnectionStatus::disconnected)
        << c.connection().message().value_or("").toStdString();
    if (status == ConnectionStatus::connected) {
        EXPECT_EQ(registryValue("ProxyServer"), "127.0.0.1:" + std::to_string(*road->engine->port()));
        EXPECT_TRUE(testing::acceptsOnLoopback(*road->engine->port()));
        waitForTask(c.disconnect());
    } else {
        EXPECT_FALSE(road->engine->port());
    }
    expectRestored();
}

TEST_F(ControllerRoadTest, ABootAfterACrashWhileConnectedRestoresTheRegistry) {
    // Another process connects and is killed without a chance to clean up.
    QProcess child;
    child.start(QString::fromUtf8(KORVANE_ROAD_HELPER),
                {standin.httpsOrigin(), QString::fromStdString((testing::testCertsDir() / "ca.crt").string()),
                 standin.apiKey()});
    ASSERT_TRUE(child.waitForStarted());
    // The child signs in and connects under the sanitizers, maybe on a busy machine.
    ASSERT_TRUE(spinUntil([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 90'000))
        << child.readAllStandardError().toStdString();
    const int port = child.readLine().trimmed().toInt();
    ASSERT_GT(port, 0) << child.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished();
    EXPECT_EQ(registryValue("ProxyServer"), "127.0.0.1:" + std::to_string(port));
    EXPECT_FALSE(testing::acceptsOnLoopback(port));

    // The next start puts the user's values back before it leaves the splash.
    controller = std::make_unique<AppController>(road->api, *road->engine, road->store,
                                                 ControllerTimings{.bootMinimum = {}}, noSuppression);
    bool restoredWhileBooting = false;
    // Ends with this test: the controller notifies on, in the tear-down.
    const QObject watching;
    QObject::connect(controller.get(), &AppController::changed, &watching, [&] {
        if (controller->authPhase() != AuthPhase::booting && !restoredWhileBooting) {
            restoredWhileBooting = registryValue("ProxyServer") == "proxy.corp:3128";
        }
    });
    ASSERT_TRUE(spinUntil([&] { return controller->authPhase() != AuthPhase::booting; }));
    EXPECT_TRUE(restoredWhileBooting);
    expectRestored();
    EXPECT_TRUE(controller->canConnect());
    // The crashed run's session is still stored: let the boot finish loading its plans.
    EXPECT_TRUE(spinUntil([&] { return controller->memberships().has_value() && controller->activeMembership(); }));
}

TEST_F(ControllerRoadTest, ShutdownRestoresOrSaysWhatToRetry) {
    auto& c = signedIn();
    waitForTask(c.connect());
    ASSERT_EQ(c.connection().status(), ConnectionStatus::connected);

    // A reg that refuses every change, first on PATH.
    const auto failing = dir / "failing-bin";
    std::filesystem::create_directories(failing);
    {
        std::ofstream reg(failing / "reg");
        reg << "#!/bin/sh\necho 'ERROR: Access is denied.' >&2\nexit 1\n";
    }
    std::filesystem::permissions(failing / "reg", std::filesystem::perms::owner_all);
    const std::string path = getenv("PATH");
    setenv("PATH", (failing.string() + ":" + path).c_str(), 1);
    EXPECT_THROW(waitForTask(c.shutdown()), std::exception);
    EXPECT_EQ(c.connection().status(), ConnectionStatus::error);
    EXPECT_EQ(c.connection().message(), u"Could not restore network settings. Retry disconnecting before updating."_qs);
    EXPECT_FALSE(c.canConnect());

    setenv("PATH", path.c_str(), 1);
    waitForTask(c.shutdown());
    EXPECT_EQ(c.connection().status(), ConnectionStatus::disconnected);
    expectRestored();
}

} // namespace
} // namespace korvane
