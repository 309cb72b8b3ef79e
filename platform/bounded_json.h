#pragma once
// JSON parsing with a bound on nesting, for every document that comes from a
// file or a peer: nlohmann's tree copies and compares nested values
// recursively, so a document nested some 100,000 deep overflows the stack.

#include <nlohmann/json.hpp>

#include <string_view>

namespace korvane::platform {

// Far beyond what any stored record or service answer needs.
inline constexpr int maxJsonDepth = 64;

// Whether arrays and objects nest deeper than the limit, counted outside
// strings in one pass. Only a bound: the parser still rejects what is not JSON.
[[nodiscard]] constexpr bool nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The parsed value; a discarded value when the text is not JSON or nests
// deeper than the limit.
template <class Json>
[[nodiscard]] Json parseBoundedJson(std::string_view text, int maxDepth = maxJsonDepth) {
    if (nestsDeeperThan(text, maxDepth)) {
        return Json(Json::value_t::discarded);
    }
    return Json::parse(text, nullptr, false);
}

} // namespace korvane::platform
