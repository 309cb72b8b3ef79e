/*
 * Checks matching, the built-in entries, the expanded list and the cleaning of typed rules through
 * the public functions alone. Matching and cleaning run over tables whose rows are traced by their
 * input, so a failure names its row. The web domain is read from the configuration, so the
 * expectations follow it when it changes.
 */
#include "app/proxy/bypass.h"

#include "app/app_config.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

const std::vector<std::string> defaultRules = {"localhost",     "127.0.0.1",      "*.local",       "10.0.0.0/8",
                                               "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16"};

TEST(BypassRuleTest, MatchesHostAgainstOneRule) {
    const struct {
        const char* host;
        const char* rule;
        bool matches;
    } cases[] = {
        {"Example.COM", "example.com", true},
        {"shop.example.com", "example.com", false},
        {"example.com", "*.example.com", true},
        {"a.b.example.com", "*.Example.com", true},
        {"badexample.com", "*.example.com", false},
        {"10.1.2.3", "10.0.0.0/8", true},
        {"10.1.2.3", "10.0.0.0/16", false},
        {"10.0.9.9", "10.0.0.0/16", true},
        {"010.0.0.1", "10.0.0.0/8", true},
        {"example.com", "10.0.0.0/8", false},
        {"1.2.3.4", "0.0.0.0/0", true},
        {"255.255.255.255", "0.0.0.0/0", true},
        {"localhost", "0.0.0.0/0", false},
        {"256.1.1.1", "0.0.0.0/0", false},
        {"256.1.1.1", "256.1.1.1", true},
        {"::1", "[::1]", true},
        {"[::1]", "::1", true},
        {"192.168.1.1", "192.168.1.1/32", true},
        {"192.168.1.2", "192.168.1.1/32", false},
        // Rules the editor never makes match nothing rather than something.
        {"10.1.2.3", "10.0.0.0/8/8", false},
        {"10.1.2.3", "10.0.0.0/33", false},
        {"10.1.2.3", "10.0.0.0/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " vs " + c.rule);
        EXPECT_EQ(matchesBypassRule(c.host, c.rule), c.matches);
    }
}

TEST(BypassRuleTest, BuiltInEntriesAlwaysApply) {
    const std::string domain(config::webDomain);
    // "::1" comes without brackets although the built-in entry has them.
    const std::vector<std::string> hosts = {"localhost", "a.localhost", "127.0.0.1", "::1", domain, "api." + domain};
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(isBypassed(host, {}));
    }
    EXPECT_FALSE(isBypassed("example.com", {}));
    // Only the one loopback address is built in; the rest of its range needs a rule, as the next
    // line shows.
    EXPECT_FALSE(isBypassed("127.0.0.2", {}));
    EXPECT_TRUE(isBypassed("127.0.0.2", {"127.0.0.0/8"}));
    EXPECT_TRUE(isBypassed("printer.local", defaultRules));
    // A prefix of 12 fixes the upper four bits of the second group, so the range runs from 172.16
    // to 172.31 and 172.32 lies just outside.
    EXPECT_TRUE(isBypassed("172.31.255.1", defaultRules));
    EXPECT_FALSE(isBypassed("172.32.0.1", defaultRules));
    // A broken rule does not disturb the rules after it.
    EXPECT_TRUE(isBypassed("example.com", {"1.2.3.4/99", "example.com"}));
}

TEST(BypassRuleTest, ExpandedListOfDefaultRules) {
    const std::string d(config::webDomain);
    // "local" follows "*.local" as its bare domain, while the web domain is not added again after
    // its wildcard because it is already listed. The comparison covers the order as well.
    const std::vector<std::string> expected = {
        "localhost",  "*.localhost",   "127.0.0.1",      "[::1]",         d, "*." + d, "*.local", "local",
        "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16"};
    EXPECT_EQ(expandedBypassList(defaultRules), expected);
}

TEST(BypassRuleTest, ExpandedListKeepsFirstOccurrenceAndCase) {
    const std::string d(config::webDomain);
    const std::vector<std::string> expected = {"localhost", "*.localhost", "127.0.0.1",     "[::1]",      d,
                                               "*." + d,    "Example.com", "*.example.com", "example.com"};
    // "Example.com" and "example.com" both stay, as they differ in case. The second one comes from
    // expanding "*.example.com", so the user's own entry after it is dropped as a repeat.
    EXPECT_EQ(expandedBypassList({"Example.com", "localhost", "*.example.com", "example.com", "*.localhost"}),
              expected);
}

TEST(BypassRuleTest, NormalizesTypedRules) {
    const struct {
        const char* input;
        std::optional<std::string> expected;
    } cases[] = {
        {"  Example.COM  ", "example.com"},
        {"https://Example.COM:8443/path?q", "example.com"},
        {"example.com#frag", "example.com"},
        {"*.Shop.example.com", "*.shop.example.com"},
        {"10.0.0.0/08", "10.0.0.0/8"},
        {"10.0.0.0/8", "10.0.0.0/8"},
        {"0.0.0.0/0", "0.0.0.0/0"},
        {"http://10.0.0.0/8", "10.0.0.0"},
        {"10.0.0.0/123", "10.0.0.0"},
        {"010.1.2.3", "010.1.2.3"},
        {"192.168.1.1:8080", "192.168.1.1"},
        {"my-host", "my-host"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"*", std::nullopt},
        {"exa_mple.com", std::nullopt},
        {"[::1]", std::nullopt},
        {"300.1.1.1", std::nullopt},
        {"1.2.3.4/33", std::nullopt},
        {"999.0.0.0/8", std::nullopt},
        {"example.com.", std::nullopt},
        {"a.*.example.com", std::nullopt},
        {"*.", std::nullopt},
        {"example.com:", std::nullopt},
        {"example.com:80:90", std::nullopt},
        {"ftp://10.0.0.0/8", "10.0.0.0"},
        {"1http://example.com", std::nullopt},
        {"10.0.0.0/", "10.0.0.0"},
        {"10..0.0/8", std::nullopt},
        {"1.2.3/8", std::nullopt},
        {"-a-.b", "-a-.b"},
        {"*.*.example.com", std::nullopt},
        {"a..b", std::nullopt},
        {"1.2.3.4.5", "1.2.3.4.5"},
        {"0001.2.3.4", "0001.2.3.4"},
    };
    for (const auto& c : cases) {
        // The quotes make empty and blank inputs visible in a failure message.
        SCOPED_TRACE(std::string("input: '") + c.input + "'");
        EXPECT_EQ(normalizeBypassRule(c.input), c.expected);
    }
}

// A pasted rule as long as a settings field may hold: cleaned without
// recursing per character.
TEST(BypassRuleTest, NormalizesVeryLongRules) {
    // Labels have no length limit in these rules, so this one is valid however long it is.
    const std::string label(60'000, 'a');
    EXPECT_EQ(normalizeBypassRule("https://" + label + ".example:8080/" + label), label + ".example");
    EXPECT_EQ(normalizeBypassRule("*." + label), "*." + label);
    // Digits before "/8" take the range branch, where a group of more than three digits is refused
    // before it is parsed as a number.
    EXPECT_EQ(normalizeBypassRule(std::string(60'000, '1') + "/8"), std::nullopt);
    // The bad character stands last, so the whole label is scanned before the refusal.
    EXPECT_EQ(normalizeBypassRule(label + "_"), std::nullopt);
    EXPECT_FALSE(matchesBypassRule(label, std::string(60'000, '1') + "/8"));
}

} // namespace
} // namespace korvane
