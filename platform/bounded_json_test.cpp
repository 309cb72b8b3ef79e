/*
 * Feeds parseBoundedJson texts at, below and beyond its nesting limit as well as malformed ones,
 * and checks whether a value or a discarded result comes back.
 */
#include "platform/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::platform {
namespace {

using Json = nlohmann::ordered_json;

// nested(2) gives "[[1]]"; the inner text adds no level unless it has brackets of its own.
std::string nested(int depth, const std::string& inner = "1") {
    return std::string(static_cast<std::size_t>(depth), '[') + inner +
           std::string(static_cast<std::size_t>(depth), ']');
}

// With a limit of 64, 64 brackets parse and 65 do not, while 500 brackets inside a string leave
// the depth at 2.
TEST(BoundedJsonTest, RefusesOnlyWhatNestsBeyondTheLimit) {
    const struct {
        const char* name;
        std::string text;
        bool parses;
    } cases[] = {
        {"at the limit", nested(maxJsonDepth), true},
        {"one level more", nested(maxJsonDepth + 1), false},
        {"objects beyond the limit", std::string(maxJsonDepth + 1, '{') + std::string(maxJsonDepth + 1, '}'), false},
        {"brackets inside a string", nested(2, "\"" + std::string(500, '[') + "\""), true},
        {"escaped quote inside a string", nested(2, R"("\"[[[[")"), true},
        {"deep member followed by another", R"({"a":)" + nested(100'000) + R"(,"b":1})", false},
        {"not JSON", "{", false},
        {"trailing characters", "{} x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!parseBoundedJson<Json>(c.text).is_discarded(), c.parses);
    }
}

} // namespace
} // namespace korvane::platform
