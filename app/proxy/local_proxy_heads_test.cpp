// The local proxy's readers of heads and targets, on their own.

#include "app/proxy/local_proxy_heads.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvane {
namespace {

// Rows without a host expect a refusal, and their port 0 is not compared. 131071 is 65536 + 65535,
// so cut to 16 bits it would pass for port 65535. In "[::1]x" the bracket form does not match, so
// the last colon splits it: the host is "[:" and "1]x", being no number, gives 443.
TEST(LocalProxyHeadsTest, SplitsConnectTargets) {
    const struct {
        const char* target;
        std::optional<std::string> host;
        int port;
    } cases[] = {
        {"example.org", "example.org", 443},
        {"example.org:8443", "example.org", 8443},
        {"example.org:abc", "example.org", 443},
        {"example.org:", "example.org", 443},
        {"[2001:db8::1]:80", "2001:db8::1", 80},
        {"[2001:db8::1]", "2001:db8::1", 443},
        {"127.0.0.1:22", "127.0.0.1", 22},
        {"", std::nullopt, 0},
        {":443", std::nullopt, 0},
        // A port outside 1..65535 is refused rather than wrapped.
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        {"127.0.0.1:65536", std::nullopt, 0},
        {"127.0.0.1:131071", std::nullopt, 0},
        {"127.0.0.1:0", std::nullopt, 0},
        {"127.0.0.1:-1", std::nullopt, 0},
        {"[::1]:70000", std::nullopt, 0},
        {"[::1]:-443", std::nullopt, 0},
        {"[::1]x", "[:", 443},
        {"[::1]:abc", "[::1]", 443},
        {"[]:80", "[]", 80},
    };
    for (const auto& c : cases) {
        // The rows share the same assertions, so the trace is what tells which target failed.
        SCOPED_TRACE(c.target);
        const auto split = detail::splitHostPort(c.target);
        // A fatal assertion, because the lines below read *c.host, which must hold a value
        // whenever split does.
        ASSERT_EQ(split.has_value(), c.host.has_value());
        if (split) {
            EXPECT_EQ(split->host, *c.host);
            EXPECT_EQ(split->port, c.port);
        }
    }
}

// The default member values let a refused row give just its text and false. Among the rows that
// parse, the scheme is expected in lower case while the host keeps its spelling, and "host:"
// expects no port rather than a default one.
TEST(LocalProxyHeadsTest, ParsesAbsoluteUris) {
    const struct {
        const char* text;
        bool parses;
        const char* scheme = "";
        const char* host = "";
        std::optional<int> port = std::nullopt;
        const char* path = "";
        std::optional<std::string> query = std::nullopt;
    } cases[] = {
        {"http://example.test/a/b?x=1#top", true, "http", "example.test", std::nullopt, "/a/b", "x=1"},
        {"HTTP://Example.Test:8080", true, "http", "Example.Test", 8080, ""},
        {"svn+ssh://user:pw@host:22/repo", true, "svn+ssh", "host", 22, "/repo"},
        {"http://a@b@host/", true, "http", "host", std::nullopt, "/"},
        {"http://[2001:db8::1]:8080/p", true, "http", "2001:db8::1", 8080, "/p"},
        {"http://[::1]/", true, "http", "::1", std::nullopt, "/"},
        {"http://host:/x", true, "http", "host", std::nullopt, "/x"},
        {"http://host?q#f", true, "http", "host", std::nullopt, "", "q"},
        {"http://host/?", true, "http", "host", std::nullopt, "/", ""},
        {"http://host/a#b?c", true, "http", "host", std::nullopt, "/a"},
        {"http://host:65535/", true, "http", "host", 65535, "/"},
        {"http://host:65536/", false},
        {"http://host:0/", false},
        {"http://host:-1/", false},
        {"http://host:+80/", false},
        {"http://host:8o/", false},
        {"http://[::1]x/", false},
        {"http://[::1/", false},
        {"http://[]/", false},
        {"http://", false},
        {"http://:80/", false},
        {"http://user@/", false},
        {"1http://host/", false},
        {"://host/", false},
        {"/index.html", false},
        {"mailto:me@example.org", false},
        {"http:/host/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto uri = detail::parseAbsoluteUri(c.text);
        ASSERT_EQ(uri.has_value(), c.parses);
        if (!uri) {
            continue;
        }
        EXPECT_EQ(uri->scheme, c.scheme);
        EXPECT_EQ(uri->host, c.host);
        EXPECT_EQ(uri->port, c.port);
        EXPECT_EQ(uri->path, c.path);
        EXPECT_EQ(uri->query, c.query);
    }
}

// Targets near the head limit: the parsers do not recurse per character.
TEST(LocalProxyHeadsTest, ParsesTargetsAsLongAsAHead) {
    // The name is used three times in the first URI, as path, query and fragment, which makes a
    // text of more than 180,000 characters.
    const std::string name(60'000, 'a');
    const auto uri = detail::parseAbsoluteUri("http://example.test/" + name + "?" + name + "#" + name);
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->path, "/" + name);
    EXPECT_EQ(uri->query, name);
    // Here the long name is the host, so the searches for the end of the authority and for its
    // port cross all of it.
    EXPECT_TRUE(detail::parseAbsoluteUri("http://" + name + ":80/"));

    // Digits follow the closing bracket, so this takes the bracket branch and the host comes back
    // without its brackets.
    const auto bracketed = detail::splitHostPort("[" + name + "]:8443");
    ASSERT_TRUE(bracketed);
    EXPECT_EQ(bracketed->host, name);
    EXPECT_EQ(bracketed->port, 8443);
}

// The first three rows end the code with a blank and a reason, with a blank alone, and with the
// end of the text. In the 407 row a blank follows the code, so the header line after it is not
// touched.
TEST(LocalProxyHeadsTest, ReadsAnswerStatus) {
    const struct {
        const char* head;
        std::optional<int> status;
    } cases[] = {
        {"HTTP/1.1 200 Connection established", 200},
        {"HTTP/1.1 200 ", 200},
        {"HTTP/1.1 200", 200},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic", 407},
        // The code runs into the next line when no blank follows it.
        {"HTTP/1.1 200\r\nVia: gw", std::nullopt},
        {"HTTP/1.1 abc OK", std::nullopt},
        {"HTTP/1.1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        // Comparing optionals checks in one step both whether a status was found and which one.
        EXPECT_EQ(detail::answerStatus(c.head), c.status);
    }
}

// The dropped names vary in case and one has blanks around it. Four of them stand in a row before
// Content-Length, which must still be joined to X-Reason by a single CR LF.
TEST(LocalProxyHeadsTest, StripsHopHeadersButKeepsFirstLine) {
    EXPECT_EQ(detail::stripHopHeaders("HTTP/1.1 403 Forbidden\r\nProxy-Connection: keep-alive\r\nX-Reason: no\r\n"
                                      " Connection : close\r\nKEEP-ALIVE: 5\r\nProxy-Authenticate: Basic\r\n"
                                      "Proxy-Authorization: x\r\nContent-Length: 0"),
              "HTTP/1.1 403 Forbidden\r\nX-Reason: no\r\nContent-Length: 0");
    // The first line would count as a hop header by its name, yet it stays, because it is not put
    // to that check.
    EXPECT_EQ(detail::stripHopHeaders("Connection: close"), "Connection: close");
}

} // namespace
} // namespace korvane
