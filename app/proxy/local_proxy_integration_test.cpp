// The local proxy between real peers: curl as the client, an HTTPS and an
// HTTP site behind it, squid as the authenticating gateway.

#include "app/proxy/local_proxy.h"

#include "app/proxy/local_proxy_test_support.h"
#include "tools/testsupport/test_env.h"
#include "tools/testsupport/test_gateway.h"
#include "tools/testsupport/test_squid.h"
#include "tools/testsupport/test_target_server.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace korvane::testing {
namespace {

using Mode = TestTargetServer::Mode;

// The output holds curl's error messages as well as the body, since both streams are merged; a
// failed run therefore explains itself when it is printed.
struct CurlResult {
    int exitCode;
    std::string output;
};

// Runs curl through the local proxy; every argument is made by the test.
CurlResult curl(int proxyPort, const std::string& arguments) {
    // With -sS the progress meter is silent but errors still show, and the time limit keeps a
    // stuck tunnel from hanging the test. A shell splits the string, so arguments with blanks need
    // their own quotes.
    const std::string command =
        "curl -sS --max-time 20 -x http://127.0.0.1:" + std::to_string(proxyPort) + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    // Reading to the end comes before pclose, which waits for curl to exit; curl could otherwise
    // block on a full pipe.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code: an exit with 7 arrives as 1792, from which
    // the macro takes 7.
    return {WEXITSTATUS(status), output};
}

// An HTTPS site on a loopback port with the test certificate.
class HttpsSite final {
public:
    HttpsSite() : server_((testCertsDir() / "server.crt").c_str(), (testCertsDir() / "server.key").c_str()) {
        server_.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hello over tls", "text/plain");
        });
        // Binding happens before the thread starts, so the port is known, and fixed, by the time
        // the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waiting here means that a test gets a site which already answers, and that the
        // destructor's stop meets a running loop.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ~HttpsSite() {
        // Stop has to come first: it makes listen_after_bind return, and the join would wait for
        // that without end.
        server_.stop();
        thread_.join();
    }
    // The thread holds this, so the object must stay where it was built.
    HttpsSite(const HttpsSite&) = delete;
    HttpsSite& operator=(const HttpsSite&) = delete;

    [[nodiscard]] int port() const { return port_; }

private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
};

// For an https address curl asks the proxy for a tunnel and does TLS with the site itself, so the
// certificate check in the first run covers the whole way.
TEST_F(ProxyTest, CurlReachesHttpsSiteThroughConnect) {
    HttpsSite site;
    const std::string cacert = "--cacert " + (testCertsDir() / "ca.crt").string() + " ";
    const auto direct = curl(port_, cacert + "https://localhost:" + std::to_string(site.port()) + "/hello");
    EXPECT_EQ(direct.exitCode, 0) << direct.output;
    EXPECT_EQ(direct.output, "hello over tls");

    // Through the gateway, under a name the gateway alone knows; the site's
    // certificate names only localhost, so its check is off here.
    TestGateway gateway("secret");
    // The proxy's port stays the same for both runs; what changes between them is the endpoint.
    setEndpoint(GatewayEndpoint("127.0.0.1", gateway.port(), "user-country-de", "secret"));
    const auto tunnelled = curl(port_, "-k https://site.test:" + std::to_string(site.port()) + "/hello");
    EXPECT_EQ(tunnelled.exitCode, 0) << tunnelled.output;
    EXPECT_EQ(tunnelled.output, "hello over tls");
    // Comparing the whole vector also fails the test if a second login was recorded.
    EXPECT_EQ(gateway.usernames(), std::vector<std::string>{"user-country-de"});
}

TEST_F(ProxyTest, CurlReachesHttpSiteWithAbsoluteUri) {
    TestTargetServer site(Mode::http);
    const auto direct = curl(port_, "http://127.0.0.1:" + std::to_string(site.port()) + "/page?x=1");
    EXPECT_EQ(direct.exitCode, 0) << direct.output;
    EXPECT_EQ(direct.output, "ok\n");
    // Fatal, because the lines below index the first head.
    ASSERT_EQ(site.heads().size(), 1U);
    // curl sends the proxy the full address, but the site must see the path and query alone.
    EXPECT_TRUE(site.heads()[0].starts_with("GET /page?x=1 HTTP/1.1\r\n")) << site.heads()[0];
    EXPECT_TRUE(site.heads()[0].ends_with("\r\nConnection: close")) << site.heads()[0];
}

class SquidGatewayTest : public ProxyTest {
protected:
    SquidGatewayTest() : squid_(TestSquid::Login{"user-country-de", "s3cret-pw"}, "127.0.0.1 site.test\n") {}

    // Port and user are fixed, so the password alone decides whether squid accepts the login. A
    // test calls this before it sends traffic.
    void useGateway(const std::string& password) {
        setEndpoint(GatewayEndpoint("127.0.0.1", squid_.port(), "user-country-de", password));
    }

    TestSquid squid_;
};

TEST_F(SquidGatewayTest, TrafficArrivesAsTheRightUser) {
    useGateway("s3cret-pw");
    TestTargetServer http(Mode::http);
    HttpsSite https;
    // The same string is requested and later looked for in the log, so the two cannot drift apart.
    const std::string page = "http://site.test:" + std::to_string(http.port()) + "/page";
    const auto plain = curl(port_, page);
    EXPECT_EQ(plain.exitCode, 0) << plain.output;
    EXPECT_EQ(plain.output, "ok\n");
    const auto tunnelled = curl(port_, "-k https://site.test:" + std::to_string(https.port()) + "/hello");
    EXPECT_EQ(tunnelled.exitCode, 0) << tunnelled.output;
    EXPECT_EQ(tunnelled.output, "hello over tls");

    // The log is waited for rather than read at once, as its entry may come after the answer. A
    // plain request is logged with its full address, a tunnel with host and port.
    EXPECT_TRUE(squid_.waitForLog("user-country-de GET " + page + " 200", 90s)) << squid_.accessLog();
    EXPECT_TRUE(squid_.waitForLog("user-country-de CONNECT site.test:" + std::to_string(https.port()) + " 200", 90s))
        << squid_.accessLog();
    EXPECT_EQ(rejected_, 0);
}

TEST_F(SquidGatewayTest, WrongPasswordGives502AndRejection) {
    useGateway("wrong");
    TestTargetServer http(Mode::http);
    // The status is written after the body, so the expected text is the message with its line end,
    // then a blank and 502.
    const auto plain = curl(port_, "-o - -w ' %{http_code}' http://site.test:" + std::to_string(http.port()) + "/");
    EXPECT_EQ(plain.output, "Korvane rejected the proxy login\n 502");
    EXPECT_EQ(rejected_, 1);

    // A raw client is used because curl reports a refused CONNECT as an error and does not print
    // the answer's body.
    LoopbackClient client(port_);
    client.send("CONNECT site.test:" + std::to_string(http.port()) + " HTTP/1.1\r\nHost: site.test\r\n\r\n");
    EXPECT_TRUE(client.readToEnd());
    EXPECT_EQ(client.received(), errorAnswer(502, "Korvane rejected the proxy login"));
    EXPECT_EQ(rejected_, 2);
    // No connection at the site shows that neither request got past the gateway.
    EXPECT_EQ(http.connectionsAccepted(), 0U);
}

} // namespace
} // namespace korvane::testing
