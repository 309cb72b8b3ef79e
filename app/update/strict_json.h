#pragma once
// The strict reader of signed update documents: refuses repeated member
// names, nesting deeper than 32 levels and trailing content before the
// ordinary decoder sees the text.

#include "app/base/json.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane {

// One of the reader's ten refusals; the ordinary decoder's own failures
// (nlohmann::json::parse_error) pass unchanged.
class JsonFormatError final : public std::runtime_error {
public:
    explicit JsonFormatError(const char* text) : std::runtime_error(text) {}
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// stray bytes); the feed and the tool refuse anything else before reading.
[[nodiscard]] bool isValidUtf8(std::string_view bytes);

// The decoded value of a UTF-8 JSON text, objects in document order.
[[nodiscard]] Json strictJson(std::string_view text);

} // namespace korvane
