#include "app/proxy/exit_check.h"

#include "app/proxy/proxy_isolate.h"
#include "tools/testsupport/exit_lookup_server.h"
#include "tools/testsupport/https_server.h"
#include "app/testing/wait_task.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvane {
namespace {

using korvane::testing::ExitLookupServer;
using korvane::testing::HttpsServer;
using korvane::testing::waitForTask;

// A running local proxy without an endpoint (everything goes direct) and the
// lookup stand-in behind it.
class ExitCheckTest : public ::testing::Test {
protected:
    void SetUp() override { port_ = waitForTask(isolate_.start()); }
    void TearDown() override { waitForTask(isolate_.stop()); }

    ExitInfo check() { return waitForTask(checkExitThrough(port_, {lookup_.url(), HttpsServer::testAuthority()})); }

    std::string failure() {
        try {
            check();
        } catch (const ExitCheckException& error) {
            return error.what();
        }
        // Differs from every message of the check, so a test can tell that nothing was thrown.
        return "no failure";
    }

    ProxyIsolate isolate_;
    int port_ = 0;
    ExitLookupServer lookup_;
};

// A missing country and a null one both read as nullopt, and fields the check does not know, such
// as "city", are ignored.
TEST_F(ExitCheckTest, ReadsAddressAndLowerCaseCountry) {
    struct Case {
        const char* body;
        const char* ip;
        std::optional<QString> country;
    };
    const Case cases[] = {
        {R"({"ip":"198.51.100.4","country":"DE"})", "198.51.100.4", QStringLiteral("de")},
        {R"({"ip":"198.51.100.4"})", "198.51.100.4", std::nullopt},
        {R"({"ip":"198.51.100.4","country":null})", "198.51.100.4", std::nullopt},
        {R"({"ip":"2001:db8::1","country":"us","city":"Reno","org":"AS1 Example"})", "2001:db8::1",
         QStringLiteral("us")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        lookup_.answer(200, c.body);
        const ExitInfo exit = check();
        EXPECT_EQ(exit.ip(), QString::fromLatin1(c.ip));
        EXPECT_EQ(exit.country(), c.country);
    }
    // Asked fresh every time, never from a cache.
    EXPECT_EQ(lookup_.lastCacheControl(), "no-store");
    // One request for each of the four cases: a repeated URL is neither answered from a cache nor
    // asked twice.
    EXPECT_EQ(lookup_.requestCount(), std::size(cases));
}

TEST_F(ExitCheckTest, RefusesAnswersWithoutAUsableAddress) {
    struct Case {
        int status;
        std::string body;
        const char* message; // null: any failure will do
    };
    // The 403 case carries a valid address, which proves that the status is judged before the body
    // is used; the last body is JSON in shape but holds bytes that are not UTF-8.
    const Case cases[] = {
        {200, R"({"ip":"","country":"DE"})", "IP check returned no address"},
        {200, R"({"country":"DE"})", "IP check returned no address"},
        {200, R"({"ip":null})", "IP check returned no address"},
        {403, R"({"ip":"198.51.100.4"})", "IP check returned 403"},
        {500, "oops", "IP check returned 500"},
        {200, "not json", nullptr},
        {200, R"(["198.51.100.4"])", nullptr},
        {200, R"({"ip":4})", nullptr},
        {200, R"({"ip":"198.51.100.4","country":49})", nullptr},
        {200, "{\"ip\":\"198.51.100.4\",\"country\":\"\xff\xfe\"}", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        lookup_.answer(c.status, c.body);
        const std::string message = failure();
        if (c.message != nullptr) {
            EXPECT_EQ(message, c.message);
        } else {
            EXPECT_NE(message, "no failure");
        }
    }
}

TEST_F(ExitCheckTest, TrustsOnlyTheAuthoritiesItIsGiven) {
    // Without the test authority the stand-in's certificate is not trusted.
    EXPECT_THROW(waitForTask(checkExitThrough(port_, {lookup_.url(), {}})), ExitCheckException);
    // The TLS handshake fails before any HTTP request is sent, so the count stays at zero.
    EXPECT_EQ(lookup_.requestCount(), 0);
}

TEST_F(ExitCheckTest, GoesThroughTheLocalProxyOnly) {
    // Kept because the port still names where the proxy listened after the stop.
    const int closedPort = port_;
    waitForTask(isolate_.stop());
    // The lookup itself is up; with the proxy gone the check cannot reach it.
    EXPECT_THROW(waitForTask(checkExitThrough(closedPort, {lookup_.url(), HttpsServer::testAuthority()})),
                 ExitCheckException);
    EXPECT_EQ(lookup_.requestCount(), 0);
    // Started again so that TearDown has a running proxy to stop.
    port_ = waitForTask(isolate_.start());
}

} // namespace
} // namespace korvane
