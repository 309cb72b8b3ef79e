#pragma once
// Finds, fetches and schedules updates of an installed program from a local
// folder source that holds a release feed "releases.<channel>.json" and the
// packages it names.

#include "platform/update/install_location.h"
#include "platform/update/semantic_version.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvane::update {

struct LocalFolderSource final {
    std::filesystem::path dir;
};

struct UpdateOptions final {
    std::string explicitChannel = "stable";
    bool allowVersionDowngrade = false;
    // Deltas to chain before a full package is fetched instead; feeds here
    // list full packages only, so the value changes nothing yet.
    int maximumDeltasBeforeFallback = 10;
};

// One package entry of the release feed.
struct ReleaseAsset final {
    std::string packageId;
    SemanticVersion version;
    std::string fileName;
    std::uint64_t size = 0;
    std::string sha256;
};

struct UpdateInfo final {
    ReleaseAsset target;
};

class UpdateManager final {
public:
    UpdateManager(LocalFolderSource source, UpdateOptions options, InstallLocation locator);

    // The newest full package of the installed id that is strictly newer
    // than the installed version (by Semantic Versioning precedence), if any.
    // Throws UpdateError when the manifest or the feed cannot be read.
    [[nodiscard]] std::optional<UpdateInfo> checkForUpdates() const;

    // Copies the package into the packages folder through a temporary file,
    // checks its size and SHA-256 and only then puts it under its name.
    // Returns its path there.
    std::filesystem::path downloadUpdate(const UpdateInfo& update) const;

    // Starts the updater program detached, naming the downloaded package with
    // its expected length and SHA-256, this process (to wait for), the root
    // and the packages folder; returns at once. The updater applies the
    // package once this process has ended and then, only when a program is
    // named here (a file name of the version folder), starts the new
    // version's copy of it.
    void waitExitThenApplyUpdate(const UpdateInfo& update, const std::optional<std::string>& restartProgram = {}) const;

private:
    const LocalFolderSource source_;
    const UpdateOptions options_;
    const InstallLocation locator_;
};

} // namespace korvane::update
