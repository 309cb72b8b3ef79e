#include "app/proxy/proxy_isolate.h"

#include "app/proxy/local_proxy.h"
#include "app/proxy/local_proxy_test_support.h"
#include "tools/testsupport/probes.h"
#include "tools/testsupport/test_gateway.h"
#include "tools/testsupport/test_target_server.h"
#include "tools/testsupport/wait_task.h"

#include <QCoroTask>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>

namespace korvane {

// Found by ADL, so failures show messages readably.
void PrintTo(const IsolateMessage& message, std::ostream* out);

namespace {

using korvane::testing::acceptsOnLoopback;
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

IsolateMessage tuple(std::vector<IsolateMessage> items) {
    return IsolateMessage::tuple(std::move(items));
}
IsolateMessage list(std::vector<IsolateMessage> items) {
    return IsolateMessage::list(std::move(items));
}

IsolateMessage endpointFields(int gatewayPort) {
    return list({"127.0.0.1", gatewayPort, "user", "secret", list({"localhost"}), nullptr});
}

// Spins the UI loop until the condition holds or the time is up.
bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

TEST(IsolateMessage, KindsStayApart) {
    // The worker's shape checks rest on these: a port given as text, or a
    // bool where an int belongs, is not an int.
    EXPECT_FALSE(IsolateMessage("8080").toInt());
    EXPECT_FALSE(IsolateMessage(true).toInt());
    EXPECT_FALSE(IsolateMessage(1).toBool());
    EXPECT_NE(tuple({"a", 1}), list({"a", 1}));
    EXPECT_NE(tuple({"a", 1}), tuple({"a", 1, nullptr}));
    EXPECT_EQ(tuple({"endpoint", list({nullptr, true, 3})}), tuple({"endpoint", list({nullptr, true, 3})}));
}

class ProxyIsolateTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(workerThreads(), 0) << "a worker outlived its test"; }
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
    EXPECT_EQ(workerThreads(), 0);
    EXPECT_FALSE(acceptsOnLoopback(first));

    const int second = waitForTask(isolate.start());
    EXPECT_EQ(workerThreads(), 1);
    EXPECT_TRUE(acceptsOnLoopback(second));
    waitForTask(isolate.stop());
}

TEST_F(ProxyIsolateTest, RequestsWithoutAWorkerAnswerNull) {
    ProxyIsolate isolate;
    EXPECT_EQ(waitForTask(isolate.call(tuple({"start"}))), IsolateMessage{});
    waitForTask(isolate.setEndpoint(GatewayEndpoint("127.0.0.1", 1, "u", "p")));
    EXPECT_EQ(workerThreads(), 0);
}

TEST_F(ProxyIsolateTest, MalformedCommandsAreAnsweredNull) {
    ProxyIsolate isolate;
    const int port = waitForTask(isolate.start());
    const IsolateMessage commands[] = {IsolateMessage{},    IsolateMessage("start"), tuple({}),
                                       tuple({"bogus"}),    tuple({"start", 1}),     tuple({"stop", nullptr}),
                                       tuple({"endpoint"}), list({"start"}),         tuple({1})};
    for (const auto& command : commands) {
        SCOPED_TRACE(::testing::PrintToString(command));
        EXPECT_EQ(waitForTask(isolate.call(command)), IsolateMessage{});
    }
    // None of them stopped or restarted the proxy.
    EXPECT_TRUE(acceptsOnLoopback(port));
    EXPECT_EQ(waitForTask(isolate.call(tuple({"start"}))), IsolateMessage(port));
    waitForTask(isolate.stop());
}

TEST_F(ProxyIsolateTest, MisshapenEndpointsLeaveTheEndpointAlone) {
    ProxyIsolate isolate;
    const int port = waitForTask(isolate.start());
    TestTargetServer target(TestTargetServer::Mode::sink);
    const std::string targetAddress = notBypassed(target.port());
    const std::string direct = "HTTP/1.1 200 Connection Established";
    const std::string viaGateway = "HTTP/1.1 502 Korvane gateway unreachable";

    // An endpoint on a port where no gateway listens: tunnels through it fail
    // in their own way, so the answer tells which endpoint is in force.
    EXPECT_EQ(waitForTask(isolate.call(tuple({"endpoint", endpointFields(unusedLoopbackPort())}))), IsolateMessage{});
    ASSERT_EQ(connectThrough(port, targetAddress), viaGateway);

    const IsolateMessage misshapen[] = {
        list({"127.0.0.1", 8080, "user", "secret", list({})}),
        list({"127.0.0.1", "8080", "user", "secret", list({}), nullptr}),
        list({"127.0.0.1", 8080, "user", "secret", list({1}), nullptr}),
        list({"127.0.0.1", 8080, "user", "secret", list({}), 7}),
        list({"127.0.0.1", 8080, "user", nullptr, list({}), nullptr}),
        tuple({"127.0.0.1", 8080, "user", "secret", list({}), nullptr}),
        IsolateMessage("127.0.0.1:8080"),
    };
    for (const auto& fields : misshapen) {
        SCOPED_TRACE(::testing::PrintToString(fields));
        EXPECT_EQ(waitForTask(isolate.call(tuple({"endpoint", fields}))), IsolateMessage{});
        EXPECT_EQ(connectThrough(port, targetAddress), viaGateway);
    }

    // ("endpoint", null) clears it: tunnels go direct again.
    EXPECT_EQ(waitForTask(isolate.call(tuple({"endpoint", nullptr}))), IsolateMessage{});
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
    waitForTask(isolate.stop());
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, ProxyIsolate::stopGrace - 20ms);
    EXPECT_LT(took, ProxyIsolate::stopGrace + 2s);
    EXPECT_EQ(workerThreads(), 0);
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
        for (int i = 0; i < 300 && !names.released(); ++i)
            std::this_thread::sleep_for(100ms);
        names.release();
    });
    waitForTask(isolate.stop());
    EXPECT_FALSE(names.released());
    EXPECT_EQ(workerThreads(), 0);
    EXPECT_FALSE(acceptsOnLoopback(port));
    names.release();
    fallback.join();
}

TEST_F(ProxyIsolateTest, AProxyThatCannotListenFailsStartAtOnce) {
    ProxyIsolate isolate(ProxyWorkerSeams{.failListen = true});
    const auto began = std::chrono::steady_clock::now();
    EXPECT_THROW(waitForTask(isolate.start()), ProxyWorkerException);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    EXPECT_EQ(isolate.port(), std::nullopt);
    EXPECT_EQ(workerThreads(), 0);
}

TEST_F(ProxyIsolateTest, DestroyingTheHandleEndsTheWorker) {
    int port = 0;
    {
        ProxyIsolate isolate;
        port = waitForTask(isolate.start());
        EXPECT_EQ(workerThreads(), 1);
    }
    EXPECT_EQ(workerThreads(), 0);
    EXPECT_FALSE(acceptsOnLoopback(port));
}

} // namespace

void PrintTo(const IsolateMessage& message, std::ostream* out) {
    switch (message.kind()) {
    case IsolateMessage::Kind::null:
        *out << "null";
        return;
    case IsolateMessage::Kind::boolean:
        *out << (*message.toBool() ? "true" : "false");
        return;
    case IsolateMessage::Kind::integer:
        *out << *message.toInt();
        return;
    case IsolateMessage::Kind::text:
        *out << '"' << *message.toText() << '"';
        return;
    case IsolateMessage::Kind::tuple:
    case IsolateMessage::Kind::list: {
        const bool isTuple = message.kind() == IsolateMessage::Kind::tuple;
        const auto& items = isTuple ? *message.toTuple() : *message.toList();
        *out << (isTuple ? '(' : '[');
        for (const auto& item : items) {
            PrintTo(item, out);
            *out << ", ";
        }
        *out << (isTuple ? ')' : ']');
        return;
    }
    }
}

} // namespace korvane
