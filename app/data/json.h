#pragma once
// The one JSON type of the app: keeps object keys in document order, which
// membership order and stored records depend on.

#include <nlohmann/json.hpp>

namespace korvane {

using Json = nlohmann::ordered_json;

} // namespace korvane
