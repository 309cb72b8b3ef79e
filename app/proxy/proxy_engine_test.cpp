/*
 * Runs LocalProxyEngine against a recorded system proxy and a real worker thread, checking when
 * the system settings are written, restored or left alone. Fixture tests share one engine, one
 * exit lookup server and a raw pointer to the recorder the engine owns, through which they inject
 * failures and read back calls. The two ProxyEngineWorker tests build their own engine, because
 * they need a ProxyIsolate with misbehaving seams. Tasks are driven to their end by waitForTask,
 * which also brings a task's exception back into the test.
 */
#include "app/proxy/proxy_engine.h"

#include "app/proxy/bypass.h"
#include "app/proxy/local_proxy.h"
#include "app/proxy/testing/proxy_engine_mock.h"
#include "app/proxy/proxy_isolate.h"
#include "app/proxy/system_proxy.h"
#include "tools/testsupport/exit_lookup_server.h"
#include "tools/testsupport/https_server.h"
#include "tools/testsupport/probes.h"
#include "app/testing/wait_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

using korvane::testing::acceptsOnLoopback;
using korvane::testing::awaitNoThreadNamed;
using korvane::testing::ExitLookupServer;
using korvane::testing::HttpsServer;
using korvane::testing::threadsNamed;
using korvane::testing::unusedLoopbackPort;
using korvane::testing::waitForTask;

// Records what the engine asks of the system proxy; fails when told to.
class RecordingSystemProxy final : public SystemProxy {
public:
    struct Enabled {
        int port;
        std::vector<std::string> bypassList;
    };

    // Being a coroutine, this delivers its failure through the task when the engine awaits it. The
    // throw comes before the push, so enabled counts successful writes, not attempts.
    QCoro::Task<> enable(int port, std::vector<std::string> bypassList) override {
        if (failEnable) {
            throw SystemProxyException(QStringLiteral("Could not change the system proxy (reg add: denied)"));
        }
        enabled.push_back({port, std::move(bypassList)});
        co_return;
    }
    QCoro::Task<> disable() override {
        // Counted before the failure check, so disables counts attempts, unlike enabled.
        ++disables;
        if (failDisable) {
            throw SystemProxyException(QStringLiteral("Could not remove proxy setting."));
        }
        co_return;
    }

    std::vector<Enabled> enabled;
    int disables = 0;
    bool failEnable = false;
    bool failDisable = false;
};

// A gateway nobody listens on: the engine never needs it to answer here.
GatewayEndpoint endpoint(std::vector<std::string> bypass, std::string username = "user") {
    return GatewayEndpoint("127.0.0.1", unusedLoopbackPort(), std::move(username), "secret", std::move(bypass));
}

// The engine takes ownership of the recorder, so system_ is kept as a plain pointer that is valid
// for as long as engine_ lives. The destructor awaits the end of the worker thread, so the next
// test's thread count starts at zero.
class ProxyEngineTest : public ::testing::Test {
protected:
    ProxyEngineTest() {
        auto system = std::make_unique<RecordingSystemProxy>();
        system_ = system.get();
        engine_ = std::make_unique<LocalProxyEngine>(std::move(system),
                                                     ExitLookup{lookup_.url(), HttpsServer::testAuthority()});
    }
    ~ProxyEngineTest() override {
        // A test may leave this set; clear would then throw out of a destructor and end the whole
        // test program.
        system_->failDisable = false;
        waitForTask(engine_->clear());
        awaitNoThreadNamed("korvane-proxy");
    }

    // Turns the failure into text so that tests can compare it directly. A check that succeeds
    // gives "no failure", which shows up as a mismatch; exceptions of other types pass through.
    std::string checkExitFailure() {
        try {
            waitForTask(engine_->checkExit());
        } catch (const ExitCheckException& error) {
            return error.what();
        }
        return "no failure";
    }

    ExitLookupServer lookup_;
    RecordingSystemProxy* system_ = nullptr;
    // Declared last so that it is destroyed first, while the lookup server it was given still
    // exists.
    std::unique_ptr<LocalProxyEngine> engine_;
};

TEST_F(ProxyEngineTest, WritesTheSystemProxyOnlyWhenTheBypassListChanges) {
    waitForTask(engine_->apply(endpoint({"example.com"})));
    const auto port = engine_->port();
    ASSERT_TRUE(port);
    ASSERT_EQ(system_->enabled.size(), 1U);
    EXPECT_EQ(system_->enabled[0].port, *port);
    EXPECT_EQ(system_->enabled[0].bypassList, expandedBypassList({"example.com"}));

    // A reconnect with other credentials only replaces the worker's endpoint.
    waitForTask(engine_->apply(endpoint({"example.com"}, "other-user")));
    EXPECT_EQ(system_->enabled.size(), 1U);
    EXPECT_EQ(engine_->port(), port);

    waitForTask(engine_->apply(endpoint({"example.com", "*.example.org"})));
    // The changed list causes a second write, and the port in it is the old one: the worker kept
    // running.
    ASSERT_EQ(system_->enabled.size(), 2U);
    EXPECT_EQ(system_->enabled[1].bypassList, expandedBypassList({"example.com", "*.example.org"}));
    EXPECT_EQ(system_->enabled[1].port, *port);
}

TEST_F(ProxyEngineTest, ApplyAfterClearWritesAgainWithTheNewWorkersPort) {
    waitForTask(engine_->apply(endpoint({"example.com"})));
    // Copied now because clear empties port(), and the old number is needed to show that its
    // socket is closed.
    const int first = *engine_->port();
    waitForTask(engine_->clear());
    EXPECT_EQ(system_->disables, 1);
    EXPECT_EQ(engine_->port(), std::nullopt);
    EXPECT_FALSE(acceptsOnLoopback(first));

    waitForTask(engine_->apply(endpoint({"example.com"})));
    // The list equals the one applied before clear, yet it is written again: clear forgets what
    // was applied.
    ASSERT_EQ(system_->enabled.size(), 2U);
    // Compared with the engine's current port, not with first, since the new worker may be given
    // either the same or another one.
    EXPECT_EQ(system_->enabled[1].port, *engine_->port());
    EXPECT_TRUE(acceptsOnLoopback(*engine_->port()));
}

TEST_F(ProxyEngineTest, AFailedEnableClearsAndPassesTheFailureOn) {
    system_->failEnable = true;
    try {
        waitForTask(engine_->apply(endpoint({})));
        ADD_FAILURE() << "apply succeeded";
    } catch (const SystemProxyException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Could not change the system proxy (reg add: denied)"));
    }
    // One restore although no write was recorded: the engine undoes a failed enable itself, before
    // the caller sees the exception.
    EXPECT_EQ(system_->disables, 1);
    EXPECT_EQ(engine_->port(), std::nullopt);

    // Nothing is remembered: the next apply writes the system proxy.
    system_->failEnable = false;
    waitForTask(engine_->apply(endpoint({})));
    EXPECT_EQ(system_->enabled.size(), 1U);
}

TEST_F(ProxyEngineTest, AFailedRestoreKeepsTheWorkerAndTheAppliedList) {
    waitForTask(engine_->apply(endpoint({"example.com"})));
    const auto port = engine_->port();
    system_->failDisable = true;
    EXPECT_THROW(waitForTask(engine_->clear()), SystemProxyException);
    // While the restore has not succeeded, the system settings may still name this port, so the
    // worker has to go on listening there.
    EXPECT_EQ(engine_->port(), port);
    EXPECT_TRUE(acceptsOnLoopback(*port));

    waitForTask(engine_->apply(endpoint({"example.com"})));
    // No second write, because the failed clear left the applied list in place and this one is
    // equal to it.
    EXPECT_EQ(system_->enabled.size(), 1U);

    // recover is the same restore.
    EXPECT_THROW(waitForTask(engine_->recover()), SystemProxyException);
    system_->failDisable = false;
    waitForTask(engine_->recover());
    // The failed clear, the failed recover and the recover that succeeded make three attempts.
    EXPECT_EQ(system_->disables, 3);
}

TEST_F(ProxyEngineTest, ChecksTheExitOnlyWhileConnected) {
    EXPECT_EQ(checkExitFailure(), "Not connected");

    // The lookup stand-in is on 127.0.0.1, always bypassed, so it is reached
    // directly from the local proxy.
    lookup_.answerAddress("198.51.100.23", "NL");
    waitForTask(engine_->apply(endpoint({})));
    const ExitInfo exit = waitForTask(engine_->checkExit());
    EXPECT_EQ(exit.ip(), QStringLiteral("198.51.100.23"));
    // The server answered "NL"; the engine hands the country on in lower case.
    EXPECT_EQ(exit.country(), QStringLiteral("nl"));

    waitForTask(engine_->clear());
    EXPECT_EQ(checkExitFailure(), "Not connected");
    // One request for three checks: those made before apply and after clear failed without
    // contacting the server.
    EXPECT_EQ(lookup_.requestCount(), 1);
}

// With ignoreStop the worker never replies to Stop, so clear has to wait out
// ProxyIsolate::stopGrace (2000 ms), after which the isolate stops the loop and joins the thread.
TEST(ProxyEngineWorker, ClearEndsAWorkerThatDoesNotAnswerStop) {
    ExitLookupServer lookup;
    LocalProxyEngine engine(std::make_unique<RecordingSystemProxy>(), ExitLookup{lookup.url(), {}},
                            std::make_unique<ProxyIsolate>(ProxyWorkerSeams{.ignoreStop = true}));
    waitForTask(engine.apply(endpoint({})));
    const int port = *engine.port();
    // Shows that a worker existed, without which the wait for its end below would prove nothing.
    EXPECT_EQ(threadsNamed("korvane-proxy"), 1);
    waitForTask(engine.clear());
    awaitNoThreadNamed("korvane-proxy");
    EXPECT_FALSE(acceptsOnLoopback(port));
}

// failListen makes the worker answer Start with CannotListen, which ProxyIsolate::start turns into
// ProxyWorkerException.
TEST(ProxyEngineWorker, AWorkerThatCannotListenFailsApplyBeforeTheSystemProxyIsTouched) {
    ExitLookupServer lookup;
    auto system = std::make_unique<RecordingSystemProxy>();
    auto* recorded = system.get();
    LocalProxyEngine engine(std::move(system), ExitLookup{lookup.url(), {}},
                            std::make_unique<ProxyIsolate>(ProxyWorkerSeams{.failListen = true}));
    EXPECT_THROW(waitForTask(engine.apply(endpoint({}))), ProxyWorkerException);
    // The port must be known before the settings are written, so a failed start leaves them
    // without a write to a dead port.
    EXPECT_TRUE(recorded->enabled.empty());
    EXPECT_EQ(engine.port(), std::nullopt);
    awaitNoThreadNamed("korvane-proxy");
}

// Checked at compile time: a pure virtual function that the mock leaves without an override stops
// this file from building.
static_assert(!std::is_abstract_v<MockProxyEngine>, "the mock covers the whole interface");

} // namespace
} // namespace korvane
