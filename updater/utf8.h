#pragma once
// Checking text that arrives as bytes (requests, command-line arguments).

#include <string_view>

namespace korvane::updater {

// Whether the bytes are well-formed UTF-8: no overlong forms, no encoded
// surrogates, nothing beyond U+10FFFF.
[[nodiscard]] bool isValidUtf8(std::string_view bytes);

} // namespace korvane::updater
