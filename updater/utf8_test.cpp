/*
 * Runs the validator over a table of byte strings with expected verdicts, from well-formed
 * sequences of one to four bytes to truncated, overlong, surrogate and out-of-range ones.
 */
#include "updater/utf8.h"

#include <gtest/gtest.h>

namespace korvane::updater {
namespace {

TEST(Utf8Test, AcceptsOnlyWellFormedText) {
    const struct {
        const char* what;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ASCII", "identity", true},
        {"two bytes", "\xc3\xa9", true},
        {"three bytes", "\xe2\x82\xac", true},
        {"four bytes", "\xf0\x9f\x98\x80", true},
        {"highest code point", "\xf4\x8f\xbf\xbf", true},
        {"lone continuation", "\x80", false},
        {"truncated", "\xe2\x82", false},
        {"truncated at the end", "ok\xc3", false},
        {"overlong slash", "\xc0\xaf", false},
        {"overlong three bytes", "\xe0\x80\xaf", false},
        {"encoded surrogate", "\xed\xa0\x80", false},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
        {"invalid byte", "\xff", false},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, since all rows share one EXPECT_EQ, which also lets
        // later rows run after a mismatch.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    }
}

} // namespace
} // namespace korvane::updater
