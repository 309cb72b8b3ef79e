/*
 * Apart from plain checks of GatewayEndpoint, runs the local proxy over loopback sockets: a client
 * sends raw bytes to port_, the proxy connects to a test site directly or through a test gateway,
 * and the tests compare the bytes that come out at each end. ProxyTest starts without an endpoint,
 * GatewayProxyTest sets one, and two further fixtures hand the proxy their own name lookup, which
 * must exist before it. Direct calls on proxy_ go through onProxy. Tests that end with
 * waitForTunnels(0) also check that no tunnel outlives its two sides.
 */
#include "app/proxy/local_proxy.h"

#include "app/proxy/local_proxy_test_support.h"
#include "tools/testsupport/test_gateway.h"
#include "tools/testsupport/test_target_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvane::testing {
namespace {

using Mode = TestTargetServer::Mode;

// One connection of a site that the test drives step by step: what it
// sends, how it ends, and how its other side ended.
class ScriptedSite final {
public:
    // The port in address is left at 0, so the system picks a free one, which getsockname reads
    // back into the same structure.
    ScriptedSite() : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), size) != 0 || ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("cannot listen");
        }
        port_ = ntohs(address.sin_port);
    }
    ~ScriptedSite() {
        if (connection_ >= 0) {
            ::close(connection_);
        }
        ::close(listener_);
    }
    ScriptedSite(const ScriptedSite&) = delete;
    ScriptedSite& operator=(const ScriptedSite&) = delete;

    [[nodiscard]] int port() const { return port_; }

    // Takes the connection and reads from it until marker has arrived.
    bool receive(std::string_view marker) {
        // Accepts only while there is no connection yet. send, end and endedByReset use
        // connection_, so a test has to call receive before them.
        if (connection_ < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1) {
                return false;
            }
            connection_ = ::accept(listener_, nullptr, nullptr);
        }
        // Searches everything received so far: a marker split over two reads is found, and one
        // that came earlier matches at once.
        while (received_.find(marker) == std::string::npos) {
            if (!readSome()) {
                return false;
            }
        }
        return true;
    }
    // Without MSG_NOSIGNAL, sending to a side that is already gone would raise SIGPIPE and end the
    // whole test run.
    void send(std::string_view bytes) { ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Closes the connection, with a reset or in order.
    void end(bool reset) {
        if (reset) {
            // Linger switched on with a time of 0 makes close send a reset. The exchange after it
            // leaves -1 behind, so the destructor does not close the same descriptor twice.
            const linger now{1, 0};
            ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        ::close(std::exchange(connection_, -1));
    }
    // Reads until the other side ends: true for a reset, false for an
    // orderly end, none on timeout.
    std::optional<bool> endedByReset() {
        while (readSome()) {
        }
        return ended_;
    }

private:
    bool readSome() {
        pollfd p{connection_, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) {
            return false;
        }
        char buffer[4096];
        const auto n = ::recv(connection_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ended_ = n < 0 && errno == ECONNRESET;
            return false;
        }
        received_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    const int listener_;
    int port_ = 0;
    int connection_ = -1;
    std::string received_;
    // Stays empty until recv reports an end, which tells a timeout apart from both a reset and an
    // orderly end.
    std::optional<bool> ended_;
};

// The value is base64 over the bytes of user:password, and the cases cover each padding: "a:b" is
// 3 bytes and needs none, "ab:c" is 4 and ends in ==, and the last, whose ä and ö take two bytes
// each, is 26 and ends in a single =.
TEST(GatewayEndpointTest, AuthorizationIsBasicOfUserAndPassword) {
    const struct {
        const char* user;
        const char* password;
        const char* expected;
    } cases[] = {
        {"Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
        {"a", "b", "Basic YTpi"},
        {"ab", "c", "Basic YWI6Yw=="},
        {"user-country-de", "pässwörd", "Basic dXNlci1jb3VudHJ5LWRlOnDDpHNzd8O2cmQ="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(GatewayEndpoint("gw.example", 1, c.user, c.password).authorization(), c.expected);
    }
}

TEST(GatewayEndpointTest, APortThatDoesNotFitMakesNoEndpoint) {
    // Cut to 16 bits, 65,536 + 8080 would become the valid port 8080, so the range has to be
    // checked before the number is narrowed. 65,535 is the highest that passes.
    for (const int port : {0, -1, 65'536, 65'536 + 8080}) {
        SCOPED_TRACE(port);
        EXPECT_THROW(GatewayEndpoint("gw.example", port, "u", "p"), std::invalid_argument);
    }
    EXPECT_EQ(GatewayEndpoint("gw.example", 65'535, "u", "p").port(), 65'535);
}

TEST(GatewayEndpointTest, TextFormHidesCredentials) {
    const GatewayEndpoint endpoint("gw.example", 8080, "user-session-abc", "hunter2", {"*.local"}, "abc");
    EXPECT_EQ(endpoint.toString(), "GatewayEndpoint(gw.example:8080, <redacted>)");
}

// Requests that the proxy answers itself, with no endpoint set.
TEST_F(ProxyTest, AnswersItsOwnErrorsExactly) {
    // A live server for the cases with wrapping ports. If its port were 40,000, they would name
    // 105,536 and, twice, -25,536; each of these cut to 16 bits is 40,000 again, so a proxy that
    // wrapped would reach this server instead of answering 400.
    TestTargetServer closed(Mode::sink);
    const int deadPort = [&] {
        // A port that was just free: the server goes away with the lambda.
        TestTargetServer gone(Mode::sink);
        return gone.port();
    }();
    const struct {
        // The garbage case passes its length, 17, because it starts with a zero byte, where a
        // plain C string would end. The two targets of 40,000 characters keep the head below its
        // limit of 65,536, so they are parsed and fail only on the way to the site: 502, not a
        // silent close.
        std::string request;
        std::optional<std::string> answer; // none: closed without an answer
    } cases[] = {
        {"GET /index.html HTTP/1.1\r\nHost: a\r\n\r\n", errorAnswer(400, "Bad Request")},
        {"GET http://\r\n\r\n", errorAnswer(400, "Bad Request")},
        {"GET\r\n\r\n", errorAnswer(400, "Bad Request")},
        {"CONNECT  HTTP/1.1\r\n\r\n", errorAnswer(400, "Bad Request")},
        {"GET mailto:me@example.org HTTP/1.1\r\n\r\n", errorAnswer(400, "Bad Request")},
        {"GET http://a b HTTP/1.1\r\n\r\n", std::nullopt},
        {"CONNECT 127.0.0.1:" + std::to_string(deadPort) + " HTTP/1.1\r\n\r\n", errorAnswer(502, "Bad Gateway")},
        {"GET http://127.0.0.1:" + std::to_string(deadPort) + "/ HTTP/1.1\r\n\r\n", errorAnswer(502, "Bad Gateway")},
        {std::string("\x00\xff\x16\x03\x01 garbage\r\n\r\n", 17), errorAnswer(400, "Bad Request")},
        // Ports that would wrap onto the live server's port are refused.
        {"CONNECT 127.0.0.1:" + std::to_string(closed.port() + 65'536) + " HTTP/1.1\r\n\r\n",
         errorAnswer(400, "Bad Request")},
        {"CONNECT 127.0.0.1:-" + std::to_string(65'536 - closed.port()) + " HTTP/1.1\r\n\r\n",
         errorAnswer(400, "Bad Request")},
        {"GET http://127.0.0.1:" + std::to_string(closed.port() - 65'536) + "/ HTTP/1.1\r\n\r\n",
         errorAnswer(400, "Bad Request")},
        // A target as long as a head may be.
        {"GET http://127.0.0.1:" + std::to_string(deadPort) + "/" + std::string(40'000, 'a') + " HTTP/1.1\r\n\r\n",
         errorAnswer(502, "Bad Gateway")},
        {"CONNECT [" + std::string(40'000, 'a') + "]:1 HTTP/1.1\r\n\r\n", errorAnswer(502, "Bad Gateway")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        LoopbackClient client(port_);
        client.send(c.request);
        EXPECT_TRUE(client.readToEnd());
        EXPECT_EQ(client.received(), c.answer.value_or(""));
    }
    // errorAnswer builds the expected texts above, so one number is pinned here by hand: the body
    // is one byte longer than the 11 characters of "Bad Request".
    EXPECT_EQ(errorAnswer(400, "Bad Request").find("Content-Length: 12\r\n") != std::string::npos, true);
    EXPECT_TRUE(waitForTunnels(0));
}

// Out of descriptors, a waiting connection cannot be accepted: the proxy
// waits instead of retrying on a full core, and serves it once it can.
TEST_F(ProxyTest, AcceptingOutOfDescriptorsBacksOff) {
#ifdef __SANITIZE_ADDRESS__
    // UndefinedBehaviorSanitizer needs a spare descriptor (a pipe) to check a
    // type it has not seen yet, so with none left its check on the proxy's
    // thread reports a false fault at random.
    GTEST_SKIP() << "needs a build without sanitizers";
#endif
    // Kept to be restored below: the limit holds for the whole process, later tests included.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Opened while descriptors are left. connect needs no new one, so this client can still
    // connect once all are taken.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    const timeval patience{10, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    // Read now: the sanitizers' checks need descriptors of their own.
    const int port = port_;
    std::vector<int> filler;
    filler.reserve(4096);
    // RUSAGE_SELF adds up all threads of the process, so the proxy's thread is measured while this
    // one sleeps.
    const auto cpuSeconds = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    double starvedCpu = 0;
    {
        // Every descriptor taken: the proxy's accept fails with EMFILE.
        rlimit low = limit;
        low.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 4096);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
        // Each dup takes another number for the same socket until none is left. Closing the copies
        // later does not end the connection, as client still refers to it.
        for (int fd; (fd = ::dup(client)) >= 0;) {
            filler.push_back(fd);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Succeeds although the proxy cannot accept: the system completes the connection and keeps
        // it in the listen queue.
        ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

        const double before = cpuSeconds();
        std::this_thread::sleep_for(1s);
        starvedCpu = cpuSeconds() - before;
    }
    for (const int fd : filler) {
        ::close(fd);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    // A spinning accept loop burns most of that second of processor time.
    EXPECT_LT(starvedCpu, 0.5);

    const std::string request = "GET\r\n\r\n";
    // Descriptors are free again, so the waiting connection should now be accepted and answered;
    // the receive timeout of 10 seconds bounds the wait for that.
    ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(client);
    EXPECT_EQ(answer, errorAnswer(400, "Bad Request"));
}

TEST_F(ProxyTest, HeadLimitIs65536Bytes) {
    LoopbackClient waiting(port_);
    // Exactly 65,536 bytes without an end are still within the limit, so this client is kept
    // waiting; one byte more gets the other one closed without an answer.
    waiting.send(std::string(65'536, 'a'));
    LoopbackClient refused(port_);
    refused.send(std::string(65'537, 'a'));

    EXPECT_TRUE(refused.readToEnd());
    EXPECT_EQ(refused.received(), "");
    // Still waiting: finishing the head now gets an answer (one word is no request line).
    waiting.send("\r\n\r\n");
    // With the blank line the buffer holds 65,540 bytes, more than the limit, but readHead looks
    // for the end of the head before it checks the size, so the head is accepted.
    EXPECT_TRUE(waiting.readToEnd());
    EXPECT_EQ(waiting.received(), errorAnswer(400, "Bad Request"));
}

TEST_F(ProxyTest, HeadFoundEarlyInLargeReadIsAccepted) {
    TestTargetServer target(Mode::echo);
    const std::string head = "POST http://127.0.0.1:" + std::to_string(target.port()) + "/upload HTTP/1.1\r\n\r\n";
    // One read takes up to 65,536 bytes and so may bring the head together with much of the body.
    // What follows the blank line is handed on as HeadResult::rest and has to reach the site
    // before the part that is relayed later.
    const std::string body(200'000, 'b');
    LoopbackClient client(port_);
    client.send(head + body);
    const std::string expected = "POST /upload HTTP/1.1\r\nConnection: close\r\n\r\n" + body;
    EXPECT_TRUE(client.readBytes(expected.size()));
    EXPECT_EQ(client.received(), expected);
}

TEST_F(ProxyTest, ClientThatNeverFinishesItsHeadIsDropped) {
    LoopbackClient client(port_);
    client.send("GET http://127.0.0.1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(client.readToEnd(headTimeout + 3s));
    // The proxy may have begun its wait for the head before `started` was taken, so the client can
    // see slightly less than the full timeout; 50 ms allow for that.
    EXPECT_GE(std::chrono::steady_clock::now() - started, headTimeout - 50ms);
    EXPECT_EQ(client.received(), "");
    EXPECT_TRUE(waitForTunnels(0));
}

TEST_F(ProxyTest, DirectRequestGoesInOriginFormWithoutHopHeaders) {
    TestTargetServer target(Mode::http);
    const std::string authority = "127.0.0.1:" + std::to_string(target.port());
    // A bypassed host goes direct even with an endpoint set.
    setEndpoint(GatewayEndpoint("127.0.0.1", 1, "user", "secret"));
    LoopbackClient client(port_);
    client.send("GET http://" + authority + "/a/b?q=1&r#frag HTTP/1.1\r\nHost: " + authority +
                "\r\nProxy-Connection: keep-alive\r\nProxy-Authorization: Basic eDp5\r\nKeep-Alive: 300\r\n"
                "Connection: keep-alive\r\nAccept: */*\r\n\r\n");
    EXPECT_TRUE(client.readToEnd());
    EXPECT_THAT(client.received(), ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    // The path keeps its query and loses the fragment. The client's own connection and proxy
    // headers are gone, and a single Connection: close stands at the end.
    EXPECT_THAT(target.heads(), ::testing::ElementsAre("GET /a/b?q=1&r HTTP/1.1\r\nHost: " + authority +
                                                       "\r\nAccept: */*\r\nConnection: close"));
}

TEST_F(ProxyTest, DirectRequestWithoutHeadersOrPath) {
    TestTargetServer target(Mode::http);
    LoopbackClient client(port_);
    client.send("HEAD http://localhost:" + std::to_string(target.port()) + " HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(client.readToEnd());
    // A URL without a path asks for /, the client's version 1.0 is kept, and no Host header is
    // made up.
    EXPECT_THAT(target.heads(), ::testing::ElementsAre("HEAD / HTTP/1.0\r\nConnection: close"));
}

// Puts a test gateway between proxy and site. The endpoint is set in the constructor's body, when
// gatewayHost_ and gateway_ are already built, because endpoint() reads both. "secret" is the
// password the gateway was made with; a test that wants a refusal sets an endpoint with another
// one.
class GatewayProxyTest : public ProxyTest {
protected:
    explicit GatewayProxyTest(HostLookup::Resolve resolve = {}, std::string gatewayHost = "127.0.0.1")
        : ProxyTest(std::move(resolve)), gatewayHost_(std::move(gatewayHost)) {
        setEndpoint(endpoint("secret"));
    }

    [[nodiscard]] GatewayEndpoint endpoint(const std::string& password, std::vector<std::string> bypass = {}) const {
        return GatewayEndpoint(gatewayHost_, gateway_.port(), "user-country-de", password, std::move(bypass));
    }
    const std::string gatewayHost_;
    [[nodiscard]] std::string auth() const { return endpoint("secret").authorization(); }

    TestGateway gateway_{"secret"};
};

TEST_F(GatewayProxyTest, ConnectReachesGatewayWithExactHead) {
    TestTargetServer target(Mode::echo);
    const std::string authority = "site.test:" + std::to_string(target.port());
    LoopbackClient client(port_);
    // The proxy writes a head of its own instead of forwarding this one: the method comes out in
    // capitals, the version as 1.1, User-Agent is dropped and the client's bad login is replaced.
    // "hello", sent before any answer, must wait for the tunnel and then come back.
    client.send("connect " + authority +
                " HTTP/1.0\r\nUser-Agent: curl\r\nProxy-Authorization: Basic bad\r\n\r\nhello");
    EXPECT_TRUE(client.readUntil("hello"));
    EXPECT_EQ(client.received(), "HTTP/1.1 200 Connection Established\r\n\r\nhello");
    EXPECT_THAT(gateway_.heads(),
                ::testing::ElementsAre("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                                       "\r\nProxy-Authorization: " + auth() + "\r\nProxy-Connection: Keep-Alive"));
    EXPECT_THAT(gateway_.usernames(), ::testing::ElementsAre("user-country-de"));
}

TEST_F(GatewayProxyTest, AbsoluteRequestReachesGatewayWithExactHead) {
    TestTargetServer target(Mode::http);
    // The gateway gets the whole URL, even the fragment, while a site reached directly is sent
    // only path and query.
    const std::string uri = "http://site.test:" + std::to_string(target.port()) + "/x?y#z";
    const struct {
        std::string headers;
        std::string forwarded;
    } cases[] = {
        {"Host: site.test\r\nProxy-Connection: keep-alive\r\nAccept: */*\r\n", "Host: site.test\r\nAccept: */*\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        // The gateway records heads over both cases, so each case looks only at the one it added.
        const auto before = gateway_.heads().size();
        LoopbackClient client(port_);
        client.send("GET " + uri + " HTTP/1.1\r\n" + c.headers + "\r\n");
        EXPECT_TRUE(client.readToEnd());
        EXPECT_EQ(client.received(), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
                                     "Connection: close\r\n\r\nok\n");
        ASSERT_EQ(gateway_.heads().size(), before + 1);
        EXPECT_EQ(gateway_.heads().back(), "GET " + uri + " HTTP/1.1\r\n" + c.forwarded +
                                               "Proxy-Authorization: " + auth() + "\r\nConnection: close");
    }
}

TEST_F(GatewayProxyTest, RequestBodyKeepsFlowingToGateway) {
    // The echo site sends the forwarded request back as its "answer".
    TestTargetServer echo(Mode::echo);
    const std::string body(150'000, 'b');
    LoopbackClient client(port_);
    // The first 1,000 bytes can arrive in the same read as the head and be passed on with it; the
    // other 149,000 are relayed. The expected text shows that the two parts join without a gap.
    client.send("POST http://site.test:" + std::to_string(echo.port()) +
                "/up HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 1000));
    client.send(body.substr(1000));
    const std::string expected = "POST /up HTTP/1.1\r\nContent-Length: 150000\r\nConnection: close\r\n\r\n" + body;
    EXPECT_TRUE(client.readBytes(expected.size()));
    EXPECT_EQ(client.received(), expected);
}

TEST_F(GatewayProxyTest, RefusedLoginReportsAndAnswers502) {
    setEndpoint(endpoint("wrong"));
    TestTargetServer target(Mode::http);
    const std::string authority = "site.test:" + std::to_string(target.port());
    const std::string requests[] = {
        "CONNECT " + authority + " HTTP/1.1\r\n\r\n",
        "GET http://" + authority + "/ HTTP/1.1\r\n\r\n",
    };
    int expectedRejections = 0;
    for (const auto& request : requests) {
        SCOPED_TRACE(request);
        LoopbackClient client(port_);
        client.send(request);
        EXPECT_TRUE(client.readToEnd());
        EXPECT_EQ(client.received(), errorAnswer(502, "Korvane rejected the proxy login"));
        // The count runs on over both requests, so each refused login has to be reported exactly
        // once.
        EXPECT_EQ(rejected_, ++expectedRejections);
    }
    EXPECT_EQ(target.connectionsAccepted(), 0U);
}

TEST_F(GatewayProxyTest, OtherGatewayAnswersPassThrough) {
    // A CONNECT that the gateway turns down gets the gateway's own answer, with its proxy and
    // connection headers replaced by one Connection: close. When the gateway closes before a whole
    // head has come, whether after nothing or after one line, the client gets the proxy's own 502.
    const struct {
        std::string gatewayAnswer;
        std::string clientGets;
    } cases[] = {
        {"HTTP/1.1 403 Forbidden\r\nProxy-Connection: keep-alive\r\nX-Reason: blocked\r\nConnection: keep-alive\r\n"
         "Content-Length: 4\r\n\r\nno\r\n",
         "HTTP/1.1 403 Forbidden\r\nX-Reason: blocked\r\nContent-Length: 4\r\nConnection: close\r\n\r\nno\r\n"},
        {"HTTP/1.1 502 Bad Gateway\r\nProxy-Authenticate: Basic\r\n\r\n",
         "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\n\r\n"},
        // No blank after the code: no status, so a failure answer.
        {"HTTP/1.1 200\r\nVia: gw\r\n\r\n", "HTTP/1.1 200\r\nVia: gw\r\nConnection: close\r\n\r\n"},
        // A blank after the code and tunnel bytes in the same packet: success.
        {"HTTP/1.1 200 \r\n\r\nearly bytes", "HTTP/1.1 200 Connection Established\r\n\r\nearly bytes"},
        {"", errorAnswer(502, "Korvane gateway closed the connection")},
        {"HTTP/1.1 200 OK\r\n", errorAnswer(502, "Korvane gateway closed the connection")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gatewayAnswer);
        gateway_.answerWith(c.gatewayAnswer);
        LoopbackClient client(port_);
        client.send("CONNECT site.test:443 HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(client.readToEnd());
        EXPECT_EQ(client.received(), c.clientGets);
    }
    // Only a refused login is reported; these failures leave the count at 0.
    EXPECT_EQ(rejected_, 0);
}

TEST_F(GatewayProxyTest, AbsoluteRequestGetsGatewayAnswerUnchanged) {
    // Unlike the answer to a CONNECT, this one is not rewritten: even its keep-alive header
    // arrives as the gateway sent it.
    const std::string answer = "HTTP/1.1 404 Not Found\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nno";
    gateway_.answerWith(answer);
    LoopbackClient client(port_);
    client.send("GET http://site.test/ HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client.readToEnd());
    EXPECT_EQ(client.received(), answer);
}

TEST_F(GatewayProxyTest, UnreachableGateway) {
    const int deadPort = [] {
        TestTargetServer gone(Mode::sink);
        return gone.port();
    }();
    setEndpoint(GatewayEndpoint("127.0.0.1", deadPort, "u", "p"));
    for (const std::string request :
         {"CONNECT site.test:443 HTTP/1.1\r\n\r\n", "GET http://site.test/ HTTP/1.1\r\n\r\n"}) {
        SCOPED_TRACE(request);
        LoopbackClient client(port_);
        client.send(request);
        EXPECT_TRUE(client.readToEnd());
        // The text names the gateway, whereas a site that cannot be reached directly gives a plain
        // "Bad Gateway".
        EXPECT_EQ(client.received(), errorAnswer(502, "Korvane gateway unreachable"));
    }
    EXPECT_TRUE(waitForTunnels(0));
}

TEST_F(GatewayProxyTest, NewEndpointClosesOnlyGatewayTunnels) {
    TestTargetServer target(Mode::echo);
    const std::string port = std::to_string(target.port());
    LoopbackClient viaGateway(port_);
    viaGateway.send("CONNECT site.test:" + port + " HTTP/1.1\r\n\r\n");
    LoopbackClient direct(port_);
    direct.send("CONNECT 127.0.0.1:" + port + " HTTP/1.1\r\n\r\n");
    // Both tunnels have to stand before the endpoint changes; otherwise the test would close a
    // connection that was still being set up.
    ASSERT_TRUE(viaGateway.readUntil("\r\n\r\n"));
    ASSERT_TRUE(direct.readUntil("\r\n\r\n"));

    // The same values as before still count as a new endpoint: the tunnel through the gateway is
    // closed and the direct one keeps relaying.
    setEndpoint(endpoint("secret"));
    EXPECT_TRUE(viaGateway.readToEnd());
    direct.send("still here");
    EXPECT_TRUE(direct.readUntil("still here"));
    EXPECT_EQ(gateway_.heads().size(), 1U);
}

TEST_F(GatewayProxyTest, HalfCloseTravelsThroughTunnels) {
    TestTargetServer target(Mode::echo);
    const std::string port = std::to_string(target.port());
    for (const std::string host : {"site.test", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        LoopbackClient client(port_);
        client.send("CONNECT " + host + ":" + port + " HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(client.readUntil("\r\n\r\n"));
        // Every 4 KiB block reads differently, so a block lost, repeated or
        // relayed out of order shows; long enough for spliced steps.
        std::string payload(300'000, '\0');
        for (std::size_t i = 0; i < payload.size(); ++i) {
            // Each block starts 15 letters after the one before it: 4,096 % 26 is 14, and i / 4096
            // adds one. As 15 and 26 share no factor, blocks less than 26 apart (106,496 bytes)
            // start with different letters.
            payload[i] = static_cast<char>('a' + (i + i / 4096) % 26);
        }
        client.send(payload);
        // Ends only the client's sending. The end has to travel to the site behind the last byte,
        // while the echo still comes back the other way.
        client.shutdownSend();
        EXPECT_TRUE(client.readToEnd());
        EXPECT_EQ(client.received(), "HTTP/1.1 200 Connection Established\r\n\r\n" + payload);
    }
    EXPECT_TRUE(waitForTunnels(0));
}

// The client ends its sending with its head, before the tunnel is joined,
// and the far side closes after its answer: the tunnel ends, whatever the
// order in which both directions ended.
TEST_F(GatewayProxyTest, TunnelsEndWhenBothSidesEndedBeforeTheJoin) {
    TestTargetServer site(Mode::http);
    const std::string port = std::to_string(site.port());
    const struct {
        const char* name;
        std::optional<std::string> gatewayAnswer;
        std::string request;
        std::string expectedStart;
    } cases[] = {
        {"direct request", std::nullopt, "GET http://127.0.0.1:" + port + "/ HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"gateway request", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nok\n",
         "GET http://site.test:" + port + "/ HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"gateway tunnel", "HTTP/1.1 200 Connection established\r\n\r\nbye",
         "CONNECT site.test:" + port + " HTTP/1.1\r\n\r\n", "HTTP/1.1 200 Connection Established\r\n\r\nbye"},
        {"gateway refusal", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
         "CONNECT site.test:" + port + " HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Forbidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway_.answerWith(c.gatewayAnswer);
        // Repeated because the order of the two ends is a race. Once a side's end has been read,
        // no later read will notice it, so pipeTo has to pass the end on itself and check whether
        // the tunnel is finished.
        for (int i = 0; i < 20; ++i) {
            LoopbackClient client(port_);
            client.send(c.request);
            client.shutdownSend();
            EXPECT_TRUE(client.readToEnd());
            EXPECT_TRUE(client.received().starts_with(c.expectedStart)) << client.received();
        }
        EXPECT_TRUE(waitForTunnels(0));
    }
}

// Made before the proxy, which looks names up with it.
struct HeldNames {
    FakeNames names_{{"slow.test"}};
};

// The gateway is "gateway.test"; lookups of "slow.test" wait until released.
class NamedGatewayProxyTest : protected HeldNames, public GatewayProxyTest {
protected:
    // Bases are built in the order they are listed, so names_ exists when resolve() is called on
    // it here, and it is destroyed only after the proxy that uses it.
    NamedGatewayProxyTest() : GatewayProxyTest(names_.resolve(), "gateway.test") {}
};

TEST_F(NamedGatewayProxyTest, ASlowLookupHoldsUpNoOtherConnection) {
    TestTargetServer target(Mode::echo);
    const std::string port = std::to_string(target.port());
    // The bypass list sends slow.test and fast.test direct, so the loop below covers both routes,
    // site.test through the gateway and fast.test past it.
    setEndpoint(endpoint("secret", {"slow.test", "fast.test"}));
    LoopbackClient slow(port_);
    slow.send("CONNECT slow.test:" + port + " HTTP/1.1\r\n\r\nlate");
    // Makes sure that the slow lookup is under way; without this wait the other clients might be
    // served before it had begun.
    ASSERT_TRUE(names_.waitForLookups("slow.test", 1));

    for (const std::string host : {"site.test", "fast.test"}) {
        SCOPED_TRACE(host);
        LoopbackClient client(port_);
        client.send("CONNECT " + host + ":" + port + " HTTP/1.1\r\n\r\nping");
        EXPECT_TRUE(client.readUntil("ping"));
        EXPECT_EQ(client.received(), "HTTP/1.1 200 Connection Established\r\n\r\nping");
    }
    // A wait of 0 ms only checks that the slow client has no answer yet, so the others were served
    // during its lookup and not after it.
    EXPECT_FALSE(slow.readUntil("\r\n", 0ms));

    names_.release();
    EXPECT_TRUE(slow.readUntil("late"));
    EXPECT_EQ(slow.received(), "HTTP/1.1 200 Connection Established\r\n\r\nlate");
}

TEST_F(NamedGatewayProxyTest, TheGatewayIsLookedUpOncePerEndpoint) {
    TestTargetServer target(Mode::echo);
    const std::string authority = "site.test:" + std::to_string(target.port());
    // Counts from here rather than from 0, as the fixture has already set an endpoint. Three
    // tunnels then add one lookup between them, and an endpoint set again with the same values
    // adds one more.
    const int before = names_.lookups("gateway.test");
    const auto tunnel = [&] {
        LoopbackClient client(port_);
        client.send("CONNECT " + authority + " HTTP/1.1\r\n\r\nping");
        EXPECT_TRUE(client.readUntil("ping"));
    };
    for (int i = 0; i < 3; ++i) {
        tunnel();
    }
    EXPECT_EQ(names_.lookups("gateway.test"), before + 1);

    setEndpoint(endpoint("secret"));
    tunnel();
    tunnel();
    EXPECT_EQ(names_.lookups("gateway.test"), before + 2);
}

// Until a sender that nobody reads stops: its count stays the same for a
// while. However slow the machine, the buffers between fill up in the end;
// the test's timeout bounds the wait. Gives where it stopped.
std::size_t waitForStall(const std::function<std::size_t()>& sent) {
    // Two equal samples 200 ms apart count as a stop: 3 MiB, 5 MiB, 5 MiB returns 5 MiB after the
    // second wait.
    for (std::size_t last = sent();;) {
        std::this_thread::sleep_for(200ms);
        const std::size_t now = sent();
        if (now == last) {
            return now;
        }
        last = now;
    }
}

TEST_F(GatewayProxyTest, ClientThatStopsReadingBoundsMemory) {
    TestTargetServer flood(Mode::flood);
    const std::string port = std::to_string(flood.port());
    LoopbackClient viaGateway(port_);
    viaGateway.send("CONNECT site.test:" + port + " HTTP/1.1\r\n\r\n");
    LoopbackClient direct(port_);
    direct.send("CONNECT 127.0.0.1:" + port + " HTTP/1.1\r\n\r\n");

    // The flood stalls once socket buffers are full: the proxy holds at most
    // one read per direction instead of taking everything in.
    waitForStall([&] { return flood.bytesSent(); });
    // relay reads nothing more while its target still has bytes queued, so a direction holds one
    // step at most. Two tunnels with two directions of 65,536 bytes each make 262,144.
    EXPECT_LE(onProxy([&] { return proxy_->bufferedBytes(); }), 4U * 65'536);

    // Reading again drains what was held back.
    EXPECT_TRUE(direct.readBytes(8U << 20));
}

// A reader that stops while a writer goes on fills every buffer on the way:
// steps are left half taken and their rest queued. Read again, every byte
// arrives once and in order.
TEST_F(GatewayProxyTest, AStalledReaderGetsEveryByteOnceAndInOrder) {
    TestTargetServer echo(Mode::echo);
    LoopbackClient client(port_);
    client.send("CONNECT 127.0.0.1:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.readUntil("\r\n\r\n"));
    const std::string head = client.received();
    // Every 4 KiB block reads differently.
    std::string payload(32U << 20, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>('a' + (i + i / 4096) % 26);
    }
    // Sends from a thread of its own, because the send blocks once the buffers are full, while
    // this thread has to watch for the stall and then read.
    std::thread writer([&] {
        client.send(payload);
        client.shutdownSend();
    });
    // Less than the whole payload echoed shows that the stall was real and that the rest had to be
    // held back on the way.
    EXPECT_LT(waitForStall([&] { return echo.bytesSent(); }), payload.size()) << "nothing was held back";
    const bool ended = client.readToEnd(60s);
    // Joined before anything is asserted: a failed ASSERT returns from the test, and destroying a
    // thread that was not joined ends the process.
    writer.join();
    EXPECT_TRUE(ended);
    ASSERT_EQ(client.received().size(), head.size() + payload.size());
    // Compared inside EXPECT_TRUE so that a failure does not print 32 MiB twice.
    EXPECT_TRUE(client.received().compare(head.size(), std::string::npos, payload) == 0);
    EXPECT_TRUE(waitForTunnels(0));
}

// A step that fills the whole step size goes out as "more follows", and the
// socket may hold its tail back for the next step: when none comes, the tail
// must still go out. Echoed messages of whole steps, a step and a byte, and
// a whole turn of steps and a byte come back whole and in order.
TEST_F(ProxyTest, MessagesOfWholeStepsComeBackWhole) {
    TestTargetServer echo(Mode::echo);
    LoopbackClient client(port_);
    client.send("CONNECT 127.0.0.1:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.readUntil("\r\n\r\n"));
    std::string expected = client.received();
    // Read in whole steps, 65,537 bytes leave one byte for a step of its own. A turn has 16 steps,
    // so the last size leaves its final byte to the next turn. Each echo is awaited before the
    // next message is sent, so no later data can push out a tail that was held back.
    for (const std::size_t size : {65'536U, 65'537U, 2U * 65'536, 16U * 65'536 + 1}) {
        SCOPED_TRACE(size);
        std::string message(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // Adding the size makes the messages start with different letters: 65,536 % 26 is 16,
            // a q, and 65,537 starts with r. Bytes of one message that turn up in another are
            // noticed.
            message[i] = static_cast<char>('a' + (i + size) % 26);
        }
        client.send(message);
        expected += message;
        ASSERT_TRUE(client.readBytes(expected.size(), 60s));
        EXPECT_TRUE(client.received() == expected);
    }
}

// A name may stand for several addresses, as localhost does for ::1 and
// 127.0.0.1: one that refuses leaves the next one to try.
struct TwoAddresses {
    TwoAddresses() {
        // A port that nothing listens on: bound, then let go.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(probe, reinterpret_cast<const sockaddr*>(&address), size);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        ::close(probe);
        ports->refusing = ntohs(address.sin_port);
    }
    // Atomic because the test sets the ports on its own thread while the lookup may read them on
    // another.
    struct Ports {
        std::atomic<int> refusing{0};
        std::atomic<int> answering{0};
    };
    // The lookup holds a copy of this pointer, so the ports stay valid for as long as the lookup
    // exists.
    std::shared_ptr<Ports> ports = std::make_shared<Ports>();
};

class TwoAddressProxyTest : protected TwoAddresses, public ProxyTest {
protected:
    TwoAddressProxyTest()
        : ProxyTest([ports = ports](const std::string&, int) {
              const auto loopback = asio::ip::address_v4::loopback();
              // The refusing port comes first, so the proxy has to fail there before it gets to
              // the answering one. Both are read at each lookup, as the test sets the second only
              // after the fixture is built.
              return HostLookup::Result{{},
                                        {{loopback, static_cast<unsigned short>(ports->refusing.load())},
                                         {loopback, static_cast<unsigned short>(ports->answering.load())}}};
          }) {}
};

TEST_F(TwoAddressProxyTest, AnAddressThatRefusesLeavesTheNextToTry) {
    TestTargetServer echo(Mode::echo);
    ports->answering = echo.port();
    LoopbackClient client(port_);
    client.send("CONNECT two.test:443 HTTP/1.1\r\n\r\nping");
    EXPECT_TRUE(client.readUntil("ping"));
    EXPECT_EQ(client.received(), "HTTP/1.1 200 Connection Established\r\n\r\nping");
}

TEST_F(GatewayProxyTest, PeersVanishingMidTunnel) {
    TestTargetServer flood(Mode::flood);
    const std::string port = std::to_string(flood.port());
    {
        LoopbackClient client(port_);
        client.send("CONNECT site.test:" + port + " HTTP/1.1\r\n\r\n");
        // 100,000 bytes received show that the relay is running when the client resets; the flood
        // goes on sending into the tunnel.
        ASSERT_TRUE(client.readBytes(100'000));
        client.abort();
    }
    {
        auto gateway = std::make_unique<TestGateway>("secret");
        setEndpoint(GatewayEndpoint("127.0.0.1", gateway->port(), "u", "secret"));
        TestTargetServer echo(Mode::echo);
        LoopbackClient client(port_);
        client.send("CONNECT site.test:" + std::to_string(echo.port()) + " HTTP/1.1\r\n\r\nping");
        ASSERT_TRUE(client.readUntil("ping"));
        // Takes the gateway away from under an open tunnel: the client must still be told that it
        // ended and not be left waiting.
        gateway.reset();
        EXPECT_TRUE(client.readToEnd());
    }
    EXPECT_TRUE(waitForTunnels(0));
}

// A side that fails mid-stream reaches the other side as a reset, so that
// neither takes a cut-off stream (an answer that the server ends by closing)
// for a complete one; an orderly end stays an orderly end.
TEST_F(ProxyTest, AResetTravelsThroughTunnelsAsAReset) {
    const struct {
        const char* name;
        bool connect;  // else an absolute-URI request
        bool siteEnds; // else the client ends
        bool reset;    // else an orderly end
    } cases[] = {
        {"site resets a request", false, true, true},  {"site resets a tunnel", true, true, true},
        {"client resets a tunnel", true, false, true}, {"client resets a request", false, false, true},
        {"site ends a request", false, true, false},   {"client ends a tunnel", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSite site;
        const std::string authority = "127.0.0.1:" + std::to_string(site.port());
        LoopbackClient client(port_);
        client.send(c.connect ? "CONNECT " + authority + " HTTP/1.1\r\n\r\nping"
                              : "GET http://" + authority + "/ HTTP/1.1\r\n\r\nping");
        // Bytes have to pass in both directions before one side ends, so that the end meets a
        // joined tunnel and not one still connecting.
        ASSERT_TRUE(site.receive("ping"));
        site.send("HTTP/1.1 200 OK\r\n\r\npartial");
        ASSERT_TRUE(client.readUntil("partial"));
        if (c.siteEnds) {
            site.end(c.reset);
            EXPECT_TRUE(client.readToEnd());
            EXPECT_EQ(client.wasReset(), c.reset);
        } else {
            if (c.reset) {
                client.abort();
            } else {
                client.shutdownSend();
            }
            // endedByReset gives no value on a timeout, which equals neither true nor false, so a
            // site that is never told fails the test in both cases.
            EXPECT_EQ(site.endedByReset(), c.reset);
        }
    }
    EXPECT_TRUE(waitForTunnels(0));
}

TEST_F(ProxyTest, StopEndsEverythingAndStartAgainGivesAPort) {
    TestTargetServer target(Mode::echo);
    LoopbackClient client(port_);
    client.send("CONNECT 127.0.0.1:" + std::to_string(target.port()) + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(client.readUntil("\r\n\r\n"));
    // Starting a proxy that already listens changes nothing and gives the same port.
    EXPECT_EQ(onProxy([&] { return proxy_->start(); }), port_);
    onProxy([&] { proxy_->stop(); });
    EXPECT_TRUE(client.readToEnd());
    EXPECT_EQ(tunnelCount(), 0U);
    EXPECT_FALSE(onProxy([&] { return proxy_->listening(); }));
    const int again = onProxy([&] { return proxy_->start(); });
    // Uses the port that the second start returned, as it need not be the old one.
    LoopbackClient next(again);
    next.send("GET /\r\n\r\n");
    EXPECT_TRUE(next.readToEnd());
    EXPECT_EQ(next.received(), errorAnswer(400, "Bad Request"));
}

TEST_F(ProxyTest, ManyGarbageClientsLeaveNothingBehind) {
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    std::string noise;
    for (int i = 0; i < 4096; ++i) {
        // 7919 is odd, so any 256 bytes in a row hold each byte value once, and every run sends
        // the same noise. The longest piece taken is 49 * 80 = 3,920 bytes, within the 4,096 made
        // here.
        noise += static_cast<char>((i * 7919) % 256);
    }
    for (int i = 0; i < 50; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>(port_));
        clients.back()->send(noise.substr(0, static_cast<std::size_t>(i) * 80));
        if (i % 3 == 0) {
            clients.back()->send("\r\n\r\n");
        }
        // Of the 50 clients 10 reset, 20 end their sending and 20 stay open until clients.clear().
        // The blank line goes to 17 of them, so each way of leaving occurs with and without a
        // finished head.
        if (i % 5 == 0) {
            clients.back()->abort();
        } else if (i % 2 == 0) {
            clients.back()->shutdownSend();
        }
    }
    clients.clear();
    EXPECT_TRUE(waitForTunnels(0));
}

} // namespace
} // namespace korvane::testing
