#pragma once
// A value that the standard codec carries: null, bool, 32- and 64-bit
// integers, double, UTF-8 text, bytes, lists and maps (in their order).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korvane::engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
// Keys and values in the order they were written; keys need not be text.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;
using EncodableBytes = std::vector<std::uint8_t>;

namespace detail {
using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                                      EncodableBytes, EncodableList, EncodableMap>;
} // namespace detail

class EncodableValue : public detail::EncodableVariant {
public:
    using detail::EncodableVariant::EncodableVariant;
    EncodableValue() = default;
    // Text, never the bool that a pointer would otherwise convert to.
    EncodableValue(const char* text) : detail::EncodableVariant(std::string(text)) {}

    [[nodiscard]] bool isNull() const { return std::holds_alternative<std::monostate>(*this); }

    template <typename T>
    [[nodiscard]] const T* get() const {
        return std::get_if<T>(static_cast<const detail::EncodableVariant*>(this));
    }

    friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
        return static_cast<const detail::EncodableVariant&>(a) == static_cast<const detail::EncodableVariant&>(b);
    }
};

// The value under a text key, or null when the map has none.
[[nodiscard]] const EncodableValue* findKey(const EncodableMap& map, std::string_view key);

} // namespace korvane::engine
