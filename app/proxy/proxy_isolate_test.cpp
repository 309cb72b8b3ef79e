#include "app/proxy/proxy_isolate.h"

#include "app/proxy/local_proxy.h"
#include "app/proxy/local_proxy_test_support.h"
#include "tools/testsupport/probes.h"
#include "tools/testsupport/test_gateway.h"
#include "tools/testsupport/test_target_server.h"
#include "app/testing/wait_task.h"

#include <QCoroTask>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>

namespace korvane {

namespace {

using korvane::testing::acceptsOnLoopback;
using korvane::testing::awaitNoThreadNamed;
using korvane::testing::finishesWithin;
using korvane::testing::LoopbackClient;
using korvane::testing::TestGateway;
using korvane::testing::TestTargetServer;
using korvane::testing::threadsNamed;
using korvane::testing::unusedLoopbackPort;
using korvane::testing::waitForTask;
using namespace std::chrono_literals;

int workerThreads() {
    return threadsNamed("korvane-proxy");
}

// A joined worker may stay listed for a moment.
void awaitNoWorker() {
    awaitNoThreadNamed("korvane-proxy");
}

// The status line the local proxy answers to a CONNECT for target.
std::string connectThrough(int proxyPort, const std::string& target) {
    LoopbackClient client(proxyPort);
    client.send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    client.readUntil("\r\n");
    return client.received().substr(0, client.received().find("\r\n"));
}

// 127.0.0.1 written the short way: the same loopback address, but not one of
// the built-in bypass entries.
std::string notBypassed(int port) {
    return "127.1:" + std::to_string(port);
}

GatewayEndpoint endpointAt(int gatewayPort) {
    return GatewayEndpoint("127.0.0.1", gatewayPort, "user", "secret", {"localhost"});
}

// Spins the UI loop until the condition holds or the time is up.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 90s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

class ProxyIsolateTest : public ::testing::Test {
protected:
    void TearDown() override { awaitNoWorker(); }
};

TEST_F(ProxyIsolateTest, StartTwiceGivesOneWorkerAndOnePort) {
    ProxyIsolate isolate;
    const int first = waitForTask(isolate.start());
    const int second = waitForTask(isolate.start());
    EXPECT_EQ(first, second);
    EXPECT_EQ(isolate.port(), first);
    EXPECT_EQ(workerThreads(), 1);
    EXPECT_TRUE(acceptsOnLoopback(first));
    waitForTask(isolate.stop());
}

TEST_F(ProxyIsolateTest, StopEndsTheWorkerAndStartMakesANewOne) {
    ProxyIsolate isolate;
    waitForTask(isolate.stop()); // no worker: nothing to do
    EXPECT_EQ(isolate.port(), std::nullopt);

    const int first = waitForTask(isolate.start());
    waitForTask(isolate.stop());
    EXPECT_EQ(isolate.port(), std::nullopt);
    awaitNoWorker();
    EXPECT_FALSE(acceptsOnLoopback(first));

    const int second = waitForTask(isolate.start());
    EXPECT_EQ(workerThreads(), 1);
    EXPECT_TRUE(acceptsOnLoopback(second));
    waitForTask(isolate.stop());
}

TEST_F(ProxyIsolateTest, RequestsWithoutAWorkerAnswerNull) {
    ProxyIsolate isolate;
    EXPECT_FALSE(waitForTask(isolate.call(worker::Start{})));
    waitForTask(isolate.setEndpoint(GatewayEndpoint("127.0.0.1", 1, "u", "p")));
    awaitNoWorker();
}

// Answers find their requests by number, whatever order they were sent in
// and whatever each of them answers.
TEST_F(ProxyIsolateTest, EveryRequestGetsItsOwnAnswer) {
    ProxyIsolate isolate;
    const int port = waitForTask(isolate.start());
    auto setting = isolate.call(worker::SetEndpoint{endpointAt(unusedLoopbackPort())});
    auto starting = isolate.call(worker::Start{});
    auto clearing = isolate.call(worker::SetEndpoint{});
    const auto started = waitForTask(std::move(starting));
    ASSERT_TRUE(started && std::holds_alternative<worker::Listening>(*started));
    EXPECT_EQ(std::get<worker::Listening>(*started).port, port);
    for (auto* done : {&setting, &clearing}) {
        const auto answer = waitForTask(std::move(*done));
        EXPECT_TRUE(answer && std::holds_alternative<worker::Done>(*answer));
    }
    waitForTask(isolate.stop());
}

TEST_F(ProxyIsolateTest, EndpointsAreSetAndClearedAcrossTheBoundary) {
    ProxyIsolate isolate;
    const int port = waitForTask(isolate.start());
    TestTargetServer target(TestTargetServer::Mode::sink);
    const std::string targetAddress = notBypassed(target.port());
    const std::string direct = "HTTP/1.1 200 Connection Established";
    // An endpoint on a port where no gateway listens: tunnels through it fail
    // in their own way, so the answer tells which endpoint is in force.
    const std::string viaGateway = "HTTP/1.1 502 Korvane gateway unreachable";

    waitForTask(isolate.call(worker::SetEndpoint{endpointAt(unusedLoopbackPort())}));
    EXPECT_EQ(connectThrough(port, targetAddress), viaGateway);

    waitForTask(isolate.call(worker::SetEndpoint{}));
    EXPECT_EQ(connectThrough(port, targetAddress), direct);
    waitForTask(isolate.stop());
}

TEST_F(ProxyIsolateTest, SetEndpointSendsAllSixFields) {
    ProxyIsolate isolate;
    const int port = waitForTask(isolate.start());
    TestTargetServer target(TestTargetServer::Mode::sink);
    const std::string targetAddress = notBypassed(target.port());
    waitForTask(isolate.setEndpoint(GatewayEndpoint("127.0.0.1", unusedLoopbackPort(), "user", "secret", {}, "sid")));
    EXPECT_EQ(connectThrough(port, targetAddress), "HTTP/1.1 502 Korvane gateway unreachable");
    // The bypass list travels too: a bypassed target goes direct.
    waitForTask(isolate.setEndpoint(GatewayEndpoint("127.0.0.1", unusedLoopbackPort(), "user", "secret", {"127.1"})));
    EXPECT_EQ(connectThrough(port, targetAddress), "HTTP/1.1 200 Connection Established");
    waitForTask(isolate.stop());
}

TEST_F(ProxyIsolateTest, RejectedReportsReachTheCallbackOnlyWhenSet) {
    TestGateway gateway("secret");
    gateway.answerWith("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n");
    ProxyIsolate isolate;
    const int port = waitForTask(isolate.start());
    waitForTask(isolate.setEndpoint(GatewayEndpoint("127.0.0.1", gateway.port(), "user", "secret")));

    // No callback yet: the report is dropped, not kept for later.
    EXPECT_EQ(connectThrough(port, "example.org:443"), "HTTP/1.1 502 Korvane rejected the proxy login");
    QCoreApplication::processEvents();
    int rejected = 0;
    isolate.setRejectedCallback([&rejected] { ++rejected; });
    QCoreApplication::processEvents();
    EXPECT_EQ(rejected, 0);

    EXPECT_EQ(connectThrough(port, "example.org:443"), "HTTP/1.1 502 Korvane rejected the proxy login");
    EXPECT_TRUE(spinUntil([&rejected] { return rejected == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(rejected, 1);
    waitForTask(isolate.stop());
}

TEST_F(ProxyIsolateTest, AReportQueuedForADestroyedHandleIsDropped) {
    TestGateway gateway("secret");
    gateway.answerWith("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n");
    int rejected = 0;
    {
        ProxyIsolate isolate;
        isolate.setRejectedCallback([&rejected] { ++rejected; });
        const int port = waitForTask(isolate.start());
        waitForTask(isolate.setEndpoint(GatewayEndpoint("127.0.0.1", gateway.port(), "user", "secret")));
        // The worker reports before it answers the client, so the report is
        // already queued on this thread when the handle goes.
        EXPECT_EQ(connectThrough(port, "example.org:443"), "HTTP/1.1 502 Korvane rejected the proxy login");
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(rejected, 0);
}

TEST_F(ProxyIsolateTest, AWorkerThatDoesNotAnswerStopIsEndedAfterTheGrace) {
    ProxyIsolate isolate(ProxyWorkerSeams{.ignoreStop = true});
    const int port = waitForTask(isolate.start());
    ASSERT_EQ(workerThreads(), 1);

    const auto began = std::chrono::steady_clock::now();
    // Thirty times the grace, for a loaded machine: a stop that hangs fails
    // here instead of at the test's time-out.
    ASSERT_TRUE(finishesWithin(isolate.stop(), 30 * ProxyIsolate::stopGrace));
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, ProxyIsolate::stopGrace - 20ms);
    awaitNoWorker();
    EXPECT_FALSE(acceptsOnLoopback(port));
    EXPECT_EQ(isolate.port(), std::nullopt);
}

TEST_F(ProxyIsolateTest, StopNeverWaitsForANameLookup) {
    korvane::testing::FakeNames names({"slow.test"});
    ProxyIsolate isolate(ProxyWorkerSeams{.resolve = names.resolve()});
    const int port = waitForTask(isolate.start());
    LoopbackClient client(port);
    client.send("CONNECT slow.test:443 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(names.waitForLookups("slow.test", 1));

    // Only a stop that waited for the lookup would still run when the held
    // lookup is let go.
    std::thread fallback([&names] {
        for (int i = 0; i < 300 && !names.released(); ++i) {
            std::this_thread::sleep_for(100ms);
        }
        names.release();
    });
    waitForTask(isolate.stop());
    EXPECT_FALSE(names.released());
    awaitNoWorker();
    EXPECT_FALSE(acceptsOnLoopback(port));
    names.release();
    fallback.join();
}

TEST_F(ProxyIsolateTest, AProxyThatCannotListenFailsStartAtOnce) {
    ProxyIsolate isolate(ProxyWorkerSeams{.failListen = true});
    const auto began = std::chrono::steady_clock::now();
    EXPECT_THROW(waitForTask(isolate.start()), ProxyWorkerException);
    // Without waiting for an answer that will not come.
    EXPECT_LT(std::chrono::steady_clock::now() - began, ProxyIsolate::stopGrace);
    EXPECT_EQ(isolate.port(), std::nullopt);
    awaitNoWorker();
}

TEST_F(ProxyIsolateTest, DestroyingTheHandleEndsTheWorker) {
    int port = 0;
    {
        ProxyIsolate isolate;
        port = waitForTask(isolate.start());
        EXPECT_EQ(workerThreads(), 1);
    }
    awaitNoWorker();
    EXPECT_FALSE(acceptsOnLoopback(port));
}

} // namespace

} // namespace korvane
