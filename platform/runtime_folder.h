#pragma once
// The per-session runtime folder: $XDG_RUNTIME_DIR, or a private folder of
// our own when it is unset (as for root in CI).

#include <filesystem>

namespace korvane::platform {

// Created when missing; throws when no private folder can be had.
[[nodiscard]] std::filesystem::path runtimeFolder();

} // namespace korvane::platform
