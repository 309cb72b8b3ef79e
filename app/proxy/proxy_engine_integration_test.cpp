// The engine end to end: the platform's system proxy on the reg and
// powershell stand-ins, the authenticating test gateway, the lookup stand-in
// and curl as a program that follows the system proxy.
#include "app/proxy/proxy_engine.h"

#include "app/data/store.h"
#include "app/proxy/bypass.h"
#include "app/proxy/local_proxy.h"
#include "platform/registry.h"
#include "tools/testsupport/exit_lookup_server.h"
#include "tools/testsupport/https_server.h"
#include "tools/testsupport/probes.h"
#include "tools/testsupport/test_env.h"
#include "tools/testsupport/test_gateway.h"
#include "tools/testsupport/test_target_server.h"
#include "app/testing/wait_task.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using korvane::testing::acceptsOnLoopback;
using korvane::testing::awaitNoThreadNamed;
using korvane::testing::ExitLookupServer;
using korvane::testing::HttpsServer;
using korvane::testing::TempDir;
using korvane::testing::TestGateway;
using korvane::testing::TestTargetServer;
using korvane::testing::waitForTask;

// As the registry file names it: under HKEY_CURRENT_USER, without the root.
const std::string internetSettings = R"(Software\Microsoft\Windows\CurrentVersion\Internet Settings)";

// An exitCode still at -1 means that curl did not start or had to be killed.
struct CurlResult {
    int exitCode = -1;
    std::string body;
};

// curl through the proxy address the system proxy names.
CurlResult curlVia(const std::string& proxy, const QStringList& arguments) {
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               QStringList{QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
                           QStringLiteral("-x"), QStringLiteral("http://") + QString::fromStdString(proxy)} +
                   arguments);
    // curl gives up by itself after 20 seconds, so this longer limit only catches one that hangs;
    // the second wait collects the killed process.
    if (!curl.waitForFinished(30'000)) {
        curl.kill();
        curl.waitForFinished();
        return {};
    }
    return {curl.exitCode(), curl.readAllStandardOutput().toStdString()};
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : separator) + item;
    }
    return out;
}

// Each test gets an engine of its own whose registry, refresh log and store lie in a temporary
// directory. The environment variables are process-wide, so tests of this fixture must not run in
// parallel within one process.
class ProxyEngineIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataHome_ = qgetenv("XDG_DATA_HOME");
        // The paths are set before the store and the engine exist, so neither can start out on the
        // real user's data.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir_.path().string()));
        qputenv("KORVANE_REGISTRY_FILE", QByteArray::fromStdString(registryPath().string()));
        qputenv("KORVANE_REFRESH_LOG", QByteArray::fromStdString((dir_ / "refreshes.log").string()));
        // The user's own values before the client touches them.
        registry().set(internetSettings, "ProxyServer", {"", platform::RegistryType::sz, "proxy.corp:3128", 0});
        // The server is stored but switched off, and there is no ProxyOverride at all: restoring
        // has to bring back the 0 and delete the override, not just put back the server name.
        registry().set(internetSettings, "ProxyEnable", {"", platform::RegistryType::dword, "", 0});

        store_ = std::make_unique<PersistentStore>(dir_ / "store");
        engine_ = ProxyEngine::forPlatform(*store_, ExitLookup{lookup_.url(), HttpsServer::testAuthority()});
        QObject::connect(engine_.get(), &ProxyEngine::rejected, [this] { ++rejected_; });
    }

    void TearDown() override {
        // Must come while the variables still name the test registry. In a test that has already
        // cleared the engine this is a second clear(), which has to succeed too.
        waitForTask(engine_->clear());
        engine_.reset();
        store_.reset();
        qunsetenv("KORVANE_REGISTRY_FILE");
        qunsetenv("KORVANE_REFRESH_LOG");
        // A null array means the variable was unset before, which differs from set but empty.
        if (dataHome_.isNull()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_DATA_HOME", dataHome_);
        }
    }

    [[nodiscard]] std::filesystem::path registryPath() const { return dir_ / "registry.json"; }
    [[nodiscard]] platform::RegistryFile registry() const { return platform::RegistryFile(registryPath()); }

    [[nodiscard]] std::optional<std::string> registryValue(const std::string& name) const {
        const auto value = registry().query(internetSettings, name);
        // Compared in printed form, so a dword of 1 reads "0x1"; a value that does not exist gives
        // nullopt.
        return value ? std::optional(value->printed()) : std::nullopt;
    }

    // One line per time running programs were told of a change.
    [[nodiscard]] int refreshes() const {
        // A log that was never written cannot be opened and counts as 0.
        std::ifstream log(dir_ / "refreshes.log");
        return static_cast<int>(std::count(std::istreambuf_iterator<char>(log), {}, '\n'));
    }

    [[nodiscard]] GatewayEndpoint endpoint(const std::string& username, const std::string& password) const {
        return GatewayEndpoint("127.0.0.1", gateway_.port(), username, password, bypass_, "sid123456789");
    }

    TempDir dir_;
    QByteArray dataHome_;
    TestGateway gateway_{"gateway-secret"};
    ExitLookupServer lookup_;
    const std::vector<std::string> bypass_{"*.intranet.test", "10.0.0.0/8"};
    std::unique_ptr<PersistentStore> store_;
    std::unique_ptr<ProxyEngine> engine_;
    int rejected_ = 0;
};

// One session from the first connect to clear(). The counts build on each other: a request added
// in the middle shifts the expected heads and user names further down.
TEST_F(ProxyEngineIntegrationTest, ConnectsProgramsThroughTheGatewayAndRestoresEverything) {
    TestTargetServer site(TestTargetServer::Mode::http);
    const QString siteAt = QStringLiteral(":%1/").arg(site.port());

    waitForTask(engine_->apply(endpoint("alice-country-de", "gateway-secret")));
    const int port = *engine_->port();
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(port);

    // The system proxy names the local proxy, with the expanded list.
    EXPECT_EQ(registryValue("ProxyServer"), proxyAddress);
    EXPECT_EQ(registryValue("ProxyOverride"), joined(expandedBypassList(bypass_), ";") + ";<local>");
    EXPECT_EQ(registryValue("ProxyEnable"), "0x1");
    EXPECT_EQ(refreshes(), 1);

    // A plain request and a tunnel reach the site through the gateway as the
    // endpoint's user (the gateway reaches every host name on loopback).
    const auto plain = curlVia(*registryValue("ProxyServer"), {QStringLiteral("http://shop.example") + siteAt});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.body, "ok\n");
    // curl uses CONNECT for plain http only when told to, so --proxytunnel is what takes this
    // request down the tunnel path.
    const auto tunnel = curlVia(*registryValue("ProxyServer"),
                                {QStringLiteral("--proxytunnel"), QStringLiteral("http://news.example") + siteAt});
    EXPECT_EQ(tunnel.exitCode, 0);
    EXPECT_EQ(tunnel.body, "ok\n");
    EXPECT_EQ(gateway_.usernames(), (std::vector<std::string>{"alice-country-de", "alice-country-de"}));

    // A bypassed host goes straight to the site.
    const auto gatewayHeads = gateway_.heads().size();
    // localhost is not in bypass_, so the local proxy has to bypass it unlisted. The gateway's
    // unchanged count shows that it was not asked, and the site's three heads are the plain, the
    // tunnelled and the direct request.
    const auto direct = curlVia(proxyAddress, {QStringLiteral("http://localhost") + siteAt});
    EXPECT_EQ(direct.exitCode, 0);
    EXPECT_EQ(direct.body, "ok\n");
    EXPECT_EQ(gateway_.heads().size(), gatewayHeads);
    EXPECT_EQ(site.heads().size(), 3U);

    // The exit check goes through the local proxy to the lookup stand-in.
    const ExitInfo exit = waitForTask(engine_->checkExit());
    EXPECT_EQ(exit.ip(), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(exit.country(), QStringLiteral("de"));
    EXPECT_EQ(lookup_.lastCacheControl(), "no-store");

    // A reconnect with the same bypass list leaves the registry alone.
    const auto registryBefore = std::filesystem::last_write_time(registryPath());
    waitForTask(engine_->apply(endpoint("alice-country-fr", "gateway-secret")));
    EXPECT_EQ(engine_->port(), port);
    EXPECT_EQ(refreshes(), 1);
    // The write time catches even a rewrite with equal values, which comparing the values would
    // miss.
    EXPECT_EQ(std::filesystem::last_write_time(registryPath()), registryBefore);
    EXPECT_EQ(curlVia(proxyAddress, {QStringLiteral("http://shop.example") + siteAt}).body, "ok\n");
    EXPECT_EQ(gateway_.usernames().back(), "alice-country-fr");

    // Clear puts the user's values back and ends the worker.
    waitForTask(engine_->clear());
    EXPECT_EQ(registryValue("ProxyServer"), "proxy.corp:3128");
    // It did not exist before the connect, so it must be gone and not merely empty.
    EXPECT_EQ(registryValue("ProxyOverride"), std::nullopt);
    EXPECT_EQ(registryValue("ProxyEnable"), "0x0");
    EXPECT_EQ(waitForTask(store_->readProxyBackup()), std::nullopt);
    EXPECT_EQ(engine_->port(), std::nullopt);
    EXPECT_FALSE(acceptsOnLoopback(port));
    awaitNoThreadNamed("korvane-proxy");
    EXPECT_EQ(rejected_, 0);
}

// The gateway's 407 has two effects, a 502 page for curl and one rejected event from the engine;
// both are checked here.
TEST_F(ProxyEngineIntegrationTest, AGatewayRefusalArrivesAsOneRejectedEvent) {
    TestTargetServer site(TestTargetServer::Mode::http);
    waitForTask(engine_->apply(endpoint("alice", "wrong-password")));
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(*engine_->port());

    const auto refused = curlVia(proxyAddress, {QStringLiteral("http://shop.example:%1/").arg(site.port())});
    // Without --fail curl takes an HTTP error as success, so the proof is the text of the page and
    // not the exit code.
    EXPECT_TRUE(refused.body.find("Korvane rejected the proxy login") != std::string::npos) << refused.body;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The wait for curl above runs no event loop, so the event may still be queued and has to be
    // pumped here.
    while (rejected_ == 0 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // One more pass gives a duplicate event the chance to show up before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(rejected_, 1);
    // A refused login must not fall back to a direct connection.
    EXPECT_TRUE(site.heads().empty());
}

} // namespace
} // namespace korvane
