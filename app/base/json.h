#pragma once
// The one JSON type of the app: keeps object keys in document order, which
// membership order and stored records depend on.

#include "platform/bounded_json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace korvane {

using Json = nlohmann::ordered_json;

// Every read of a stored record, an asset or a service answer goes through
// here: a discarded value when the text is not JSON or nests deeper than any
// model (platform::maxJsonDepth), which would overflow the stack.
[[nodiscard]] inline Json parseJson(std::string_view text) {
    return platform::parseBoundedJson<Json>(text);
}

// Service answers may nest deeper than stored records, never near the end of
// the stack: the parser is iterative, but copying and printing are not.
inline constexpr int maxAnswerDepth = 256;

// The answer in text, or none when it is not JSON or nests deeper than maxDepth.
template <typename Bytes>
[[nodiscard]] std::optional<Json> parseBounded(const Bytes& text, int maxDepth = maxAnswerDepth) {
    Json json = platform::parseBoundedJson<Json>(std::string_view(text.data(), static_cast<std::size_t>(text.size())),
                                                 maxDepth);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    return json;
}

// A JSON number as a T, fractions cut off toward zero; none when it is not a
// number or does not fit T, so no conversion is left undefined.
template <typename T>
[[nodiscard]] std::optional<T> fittingInteger(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return std::nullopt;
        }
        return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) {
            return std::nullopt;
        }
        return static_cast<T>(n);
    }
    if (value.is_number_float()) {
        const double n = std::trunc(value.get<double>());
        // Both bounds are powers of two, so the comparisons are exact.
        if (!std::isfinite(n) || n < static_cast<double>(std::numeric_limits<T>::min()) ||
            n >= -static_cast<double>(std::numeric_limits<T>::min())) {
            return std::nullopt;
        }
        return static_cast<T>(n);
    }
    return std::nullopt;
}

} // namespace korvane
