#pragma once
// Where per-user data lives on this platform.

#include <filesystem>

namespace korvane::platform {

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
[[nodiscard]] std::filesystem::path xdgDataHome();

// The application-support folder: on Windows the roaming application-data
// folder, then "io.korvane", then "Korvane"; here the XDG data home takes
// the roaming folder's place.
[[nodiscard]] std::filesystem::path applicationSupportFolder();

} // namespace korvane::platform
