#pragma once
// The update client's records: a feed release, the installed identity, what
// the installer can do, a verified feed, the phases with their status lines,
// the one failure type and the strict version comparison.

#include "app/base/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// A failure the user sees: one English message, translated where it is shown.
class UpdateFailure final : public std::runtime_error {
public:
    explicit UpdateFailure(const std::string& message) : std::runtime_error(message) {}
    explicit UpdateFailure(const char* message) : std::runtime_error(message) {}
    [[nodiscard]] QString message() const { return QString::fromUtf8(what()); }
};

// Negative, zero or positive as a is older, equal or newer than b; both must
// be strict X.Y.Z versions, else UpdateFailure "Invalid stable release version.".
// Components compare as numbers of any length.
[[nodiscard]] int compareVersions(std::string_view a, std::string_view b);
[[nodiscard]] bool isStrictVersion(std::string_view text);

// A JSON number without fraction or exponent that fits a signed 64-bit integer.
[[nodiscard]] bool isJsonInteger(const Json& value);
[[nodiscard]] std::int64_t jsonInteger(const Json& value);

// One release object of the feed, validated and kept whole: the same object
// goes to the native library and into the "pending" record.
class Release final {
public:
    // Throws UpdateFailure when the object breaks a release rule.
    explicit Release(Json object);

    [[nodiscard]] const Json& json() const { return object_; }
    [[nodiscard]] std::string id() const;
    [[nodiscard]] std::string applicationId() const;
    [[nodiscard]] std::string displayVersion() const;
    [[nodiscard]] std::string minimumOs() const;
    [[nodiscard]] std::string notes() const;
    [[nodiscard]] std::int64_t build() const;
    [[nodiscard]] bool enabled() const;
    [[nodiscard]] bool automaticInstall() const;
    [[nodiscard]] int rolloutPercentage() const;
    // The "artifact" object, or none when it is missing or not an object.
    [[nodiscard]] std::optional<Json> artifact() const;
    // The artifact's "byteLength" and "sha256"; only after feed verification
    // has checked the artifact.
    [[nodiscard]] std::int64_t byteLength() const;
    [[nodiscard]] std::string sha256() const;
    [[nodiscard]] std::string relativePath() const;

    // Same release id, display version, build and artifact text (member order counts).
    [[nodiscard]] bool sameArtifact(const Release& other) const;

private:
    Json object_;
};

// The architecture word of this build: "x64", "arm64" or "unsupported".
[[nodiscard]] std::string installedArchitecture();

struct InstalledIdentity {
    std::string applicationId;
    std::string platform = "windows";
    std::string architecture;
    std::string version;
    std::int64_t buildNumber = 0;

    // "desktop/<platform>/<architecture>/stable.json"
    [[nodiscard]] std::string feedPath() const;
    // Whether the release's display version is above the installed one; false
    // (never a throw) when either version is not strict.
    [[nodiscard]] bool newer(const Release& release) const noexcept;
};

struct UpdateCapabilities {
    bool downloads = false;
    bool cancel = false;
    bool install = false;
    std::optional<QString> reason;
};

struct VerifiedFeed {
    std::vector<Release> releases;
    std::string envelope;
};

enum class UpdatePhase {
    idle,
    checking,
    current,
    available,
    unavailable,
    downloading,
    verifying,
    ready,
    preparingInstall,
    handingOff,
    error,
};

// The translated status line of a phase. version: the candidate's display
// version (available); message: the coordinator's message (unavailable,
// error); reason: the capabilities' reason (unavailable).
[[nodiscard]] QString updateStatusLine(UpdatePhase phase, const std::optional<QString>& version,
                                       const std::optional<QString>& message, const std::optional<QString>& reason);

} // namespace korvane
