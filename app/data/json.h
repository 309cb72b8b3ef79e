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
