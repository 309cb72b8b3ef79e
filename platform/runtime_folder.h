#pragma once
// The per-session runtime folder: $XDG_RUNTIME_DIR, or a private folder of
// our own when it is unset (as for root in CI).

#include <filesystem>
#include <optional>
#include <ostream>
#include <vector>

namespace korvane::platform {

// Where the runtime folder is looked for.
struct RuntimePlaces {
    std::optional<std::filesystem::path> runtimeDir; // $XDG_RUNTIME_DIR
    std::filesystem::path shared;                    // ${TMPDIR:-/tmp}/korvane-runtime-<uid>
    std::optional<std::filesystem::path> cacheHome;  // $XDG_CACHE_HOME
    std::optional<std::filesystem::path> home;       // $HOME

    [[nodiscard]] static RuntimePlaces fromEnvironment();
};

// Every folder a start of this user in this session may take as its runtime
// folder, the one it takes first: $XDG_RUNTIME_DIR alone when set; else the
// shared folder, made 0700 when missing, when it is a folder of this user
// that nobody else may enter, and "korvane-runtime" in the user's cache
// folder, made 0700. A later start may find the shared folder usable where
// an earlier one did not, so whatever must be one per session is looked for
// in each. Each folder refused is named on `refusals` with the reason.
// Throws when none can be had.
[[nodiscard]] std::vector<std::filesystem::path> runtimeFolders(const RuntimePlaces& places, std::ostream& refusals);

// From the environment, with refusals on standard error.
[[nodiscard]] std::vector<std::filesystem::path> runtimeFolders();

} // namespace korvane::platform
