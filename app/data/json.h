#pragma once
// The one JSON type of the app: keeps object keys in document order, which
// membership order and stored records depend on.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace korvane {

using Json = nlohmann::ordered_json;

// The document in text, or none when it is not JSON or nests deeper than
// maxDepth. The parser is iterative, but copying and printing a value are
// not: a bound keeps them off the end of the stack.
template <typename Bytes>
[[nodiscard]] std::optional<Json> parseBounded(const Bytes& text, int maxDepth = 256) {
    bool tooDeep = false;
    const Json::parser_callback_t bounded = [&tooDeep, maxDepth](int depth, Json::parse_event_t event, Json&) {
        if (depth > maxDepth &&
            (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start))
            tooDeep = true;
        return !tooDeep;
    };
    Json json = Json::parse(text.begin(), text.end(), bounded, false);
    if (json.is_discarded() || tooDeep)
        return std::nullopt;
    return json;
}

// A JSON number as a T, fractions cut off toward zero; none when it is not a
// number or does not fit T, so no conversion is left undefined.
template <typename T>
[[nodiscard]] std::optional<T> fittingInteger(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
            return std::nullopt;
        return static_cast<T>(n);
    }
    if (value.is_number_float()) {
        const double n = std::trunc(value.get<double>());
        // Both bounds are powers of two, so the comparisons are exact.
        if (!std::isfinite(n) || n < static_cast<double>(std::numeric_limits<T>::min()) ||
            n >= -static_cast<double>(std::numeric_limits<T>::min()))
            return std::nullopt;
        return static_cast<T>(n);
    }
    return std::nullopt;
}

} // namespace korvane
