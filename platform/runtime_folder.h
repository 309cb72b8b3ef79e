#pragma once
// The per-session runtime folder: $XDG_RUNTIME_DIR, or a private folder of
// our own when it is unset (as for root in CI).

#include <filesystem>
#include <optional>
#include <ostream>

namespace korvane::platform {

// Where the runtime folder is looked for.
struct RuntimePlaces {
    std::optional<std::filesystem::path> runtimeDir; // $XDG_RUNTIME_DIR
    std::filesystem::path shared;                    // /tmp/korvane-runtime-<uid>
    std::optional<std::filesystem::path> cacheHome;  // $XDG_CACHE_HOME
    std::optional<std::filesystem::path> home;       // $HOME

    [[nodiscard]] static RuntimePlaces fromEnvironment();
};

// $XDG_RUNTIME_DIR when set; else the shared folder, made 0700 when
// missing, when it is a folder of this user that nobody else may enter;
// else "korvane-runtime" in the user's cache folder, made 0700. Each folder
// refused is named on `refusals` with the reason. Throws when none can be had.
[[nodiscard]] std::filesystem::path runtimeFolder(const RuntimePlaces& places, std::ostream& refusals);

// From the environment, with refusals on standard error (each said once).
[[nodiscard]] std::filesystem::path runtimeFolder();

} // namespace korvane::platform
