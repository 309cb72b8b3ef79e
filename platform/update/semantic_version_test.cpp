/*
 * Checks parsing, printing and ordering of versions with small tables of texts.
 */
#include "platform/update/semantic_version.h"

#include <gtest/gtest.h>

namespace korvane::update {
namespace {

// The last row is one above the largest 64-bit value and checks that overflow is refused. "1.2.3-"
// and "1.2.3+" check that a separator needs an identifier after it.
TEST(SemanticVersionTest, ParsesOnlyValidVersions) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"1.2.3", true},
        {"0.0.0", true},
        {"1.2.3-beta.1+build.5", true},
        {"1.2.3+build", true},
        {"1.2.3-0.a-b", true},
        {"1.2", false},
        {"1.2.3.4", false},
        {"01.2.3", false},
        {"1.2.3-01", false},
        {"1.2.3-", false},
        {"1.2.3+", false},
        {"1.2.3-a..b", false},
        {"v1.2.3", false},
        {"1.2.3-a_b", false},
        {"", false},
        {"1.2.x", false},
        {"18446744073709551616.0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SemanticVersion::parse(c.text).has_value(), c.valid);
    }
}

TEST(SemanticVersionTest, WritesItsTextBack) {
    for (const char* text : {"1.2.3", "10.0.1-rc.1", "1.0.0-alpha+exp.sha.5114f85"}) {
        // Texts in this list must be valid, since the parsed result is used without asking whether
        // it exists.
        EXPECT_EQ(SemanticVersion::parse(text)->toString(), text);
    }
}

TEST(SemanticVersionTest, OrdersByPrecedence) {
    // Ascending, from the Semantic Versioning rules' own example and more.
    const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                               "1.0.1",        "1.2.0",         "1.10.0",           "2.0.0"};
    // Compares neighbours only, both ways round. Plain text order would put beta.11 before beta.2
    // and 1.10.0 before 1.2.0, so those pairs show that numbers are compared as numbers.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        SCOPED_TRACE(std::string(ascending[i]) + " < " + ascending[i + 1]);
        EXPECT_LT(*SemanticVersion::parse(ascending[i]), *SemanticVersion::parse(ascending[i + 1]));
        EXPECT_GT(*SemanticVersion::parse(ascending[i + 1]), *SemanticVersion::parse(ascending[i]));
    }
    EXPECT_EQ(*SemanticVersion::parse("1.2.3+a"), *SemanticVersion::parse("1.2.3+b"));
}

} // namespace
} // namespace korvane::update
