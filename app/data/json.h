#pragma once
// The one JSON type of the app: keeps object keys in document order, which
// membership order and stored records depend on.

#include "platform/bounded_json.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace korvane {

using Json = nlohmann::ordered_json;

// Every read of a stored record, an asset or a service answer goes through
// here: a discarded value when the text is not JSON or nests deeper than any
// model (platform::kMaxJsonDepth), which would overflow the stack.
[[nodiscard]] inline Json parseJson(std::string_view text) {
    return platform::parseBoundedJson<Json>(text);
}

} // namespace korvane
