/*
 * Turns feed JSON into checked release records, orders strict versions and picks the status text
 * of a phase. The Release constructor is the gate: it throws UpdateFailure on a broken rule, so
 * the getters of required members read without checking again. The artifact lies outside that
 * gate, so its getters depend on a check made beforehand. Version text goes through splitVersion,
 * then compareNumbers, both when a release is validated and when it is compared with the installed
 * copy.
 */
#include "app/update/update_models.h"

#include "app/i18n/i18n.h"
#include "app/update/update_texts.h"

#include <limits>

namespace korvane {

namespace {

// The three components of a strict version, or false: digits only, no
// leading zeros, exactly two dots.
bool splitVersion(std::string_view text, std::string_view (&parts)[3]) {
    // For "1.10.0" start moves through 0, 2 and 5, giving "1", "10" and "0". The parts are views
    // into text and must not outlive it; after a false return some may already be filled.
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t end = start;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        const std::string_view part = text.substr(start, end - start);
        // No digits at all covers "1..3", a leading "v" and a trailing dot, where start equals the
        // text size and substr gives an empty view. A lone "0" passes, "01" does not.
        if (part.empty() || (part.size() > 1 && part[0] == '0')) {
            return false;
        }
        parts[i] = part;
        if (i < 2) {
            if (end >= text.size() || text[end] != '.') {
                return false;
            }
            start = end + 1;
        } else if (end != text.size()) {
            return false;
        }
    }
    return true;
}

// Without leading zeros the longer number is the larger one.
int compareNumbers(std::string_view a, std::string_view b) {
    // Nothing is converted to an integer, so long components cannot overflow. "9" against "10" is
    // settled by length; at equal length, character order is numeric order. With leading zeros
    // allowed, "09" would wrongly outrank "9".
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool isString(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string();
}

bool isBoolean(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_boolean();
}

// An absent member passes, but a present one must have the right kind, so an explicit null is
// refused.
bool optional(const Json& object, const char* name, bool (*kind)(const Json&, const char*)) {
    return !object.contains(name) || kind(object, name);
}

bool integerIn(const Json& object, const char* name, std::int64_t low, std::int64_t high) {
    const auto found = object.find(name);
    if (found == object.end() || !isJsonInteger(*found)) {
        return false;
    }
    // The integer check has to come first: jsonInteger would convert a fraction or an oversized
    // number rather than refuse it.
    const std::int64_t value = jsonInteger(*found);
    return value >= low && value <= high;
}

} // namespace

bool isStrictVersion(std::string_view text) {
    std::string_view parts[3];
    return splitVersion(text, parts);
}

int compareVersions(std::string_view a, std::string_view b) {
    std::string_view left[3];
    std::string_view right[3];
    if (!splitVersion(a, left) || !splitVersion(b, right)) {
        throw UpdateFailure(updateText::invalidVersion);
    }
    for (int i = 0; i < 3; ++i) {
        if (const int order = compareNumbers(left[i], right[i]); order != 0) {
            return order;
        }
    }
    return 0;
}

bool isJsonInteger(const Json& value) {
    // The JSON library parses non-negative integers as unsigned, so they can exceed the signed
    // range: 9223372036854775808 is refused, one less is accepted. 1.0 and 1e0 are stored as
    // floating point and fail the last test.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    return value.is_number_integer();
}

std::int64_t jsonInteger(const Json& value) {
    return value.get<std::int64_t>();
}

Release::Release(Json object) : object_(std::move(object)) {
    if (!object_.is_object()) {
        throw UpdateFailure(updateText::invalidRelease);
    }
    // Must run before displayVersion() and notes() are read below, because get on a wrong type
    // throws the JSON library's exception instead of UpdateFailure.
    for (const char* name : {"releaseId", "applicationId", "displayVersion", "minimumOs", "notes"}) {
        if (!isString(object_, name)) {
            throw UpdateFailure(updateText::invalidRelease);
        }
    }
    (void)compareVersions(displayVersion(), displayVersion());
    // Comparing the display version with itself, just above, serves only to throw the version
    // message when it is not strict. The notes limit counts bytes, not characters. The artifact is
    // not examined, so a release without one is accepted.
    const bool valid = integerIn(object_, "build", 1, std::numeric_limits<std::int64_t>::max()) &&
                       isBoolean(object_, "enabled") && optional(object_, "automaticInstall", isBoolean) &&
                       optional(object_, "manualDownloadPath", isString) &&
                       integerIn(object_, "rolloutPercentage", 0, 100) && notes().size() <= 8192;
    if (!valid) {
        throw UpdateFailure(updateText::invalidRelease);
    }
}

std::string Release::id() const {
    return object_["releaseId"].get<std::string>();
}

std::string Release::applicationId() const {
    return object_["applicationId"].get<std::string>();
}

std::string Release::displayVersion() const {
    return object_["displayVersion"].get<std::string>();
}

std::string Release::minimumOs() const {
    return object_["minimumOs"].get<std::string>();
}

std::string Release::notes() const {
    return object_["notes"].get<std::string>();
}

std::int64_t Release::build() const {
    return jsonInteger(object_["build"]);
}

bool Release::enabled() const {
    return object_["enabled"].get<bool>();
}

bool Release::automaticInstall() const {
    const auto found = object_.find("automaticInstall");
    return found != object_.end() && found->get<bool>();
}

int Release::rolloutPercentage() const {
    return static_cast<int>(jsonInteger(object_["rolloutPercentage"]));
}

std::optional<Json> Release::artifact() const {
    const auto found = object_.find("artifact");
    if (found == object_.end() || !found->is_object()) {
        return std::nullopt;
    }
    return *found;
}

std::int64_t Release::byteLength() const {
    // The constructor does not promise these members; at() throws the JSON library's exception if
    // one is missing.
    return jsonInteger(object_.at("artifact").at("byteLength"));
}

std::string Release::sha256() const {
    return object_.at("artifact").at("sha256").get<std::string>();
}

std::string Release::relativePath() const {
    return object_.at("artifact").at("relativePath").get<std::string>();
}

bool Release::sameArtifact(const Release& other) const {
    const auto mine = object_.find("artifact");
    const auto theirs = other.object_.find("artifact");
    // dump() writes members in stored order, so the same content in another order can give
    // different text. A missing artifact becomes empty text; the presence tests below keep two
    // releases without one from matching.
    const std::string mineText = mine == object_.end() ? std::string() : mine->dump();
    const std::string theirText = theirs == other.object_.end() ? std::string() : theirs->dump();
    return id() == other.id() && displayVersion() == other.displayVersion() && build() == other.build() &&
           mine != object_.end() && theirs != other.object_.end() && mineText == theirText;
}

std::string installedArchitecture() {
#if defined(__x86_64__) || defined(_M_X64)
    return "x64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "arm64";
#else
    return "unsupported";
#endif
}

std::string InstalledIdentity::feedPath() const {
    return "desktop/" + platform + "/" + architecture + "/stable.json";
}

bool InstalledIdentity::newer(const Release& release) const noexcept {
    try {
        // Only display versions decide; build numbers are not compared. compareVersions throws on
        // a version that is not strict, and an exception leaving a noexcept function would
        // terminate the program.
        return compareVersions(release.displayVersion(), version) > 0;
    } catch (...) {
        return false;
    }
}

QString updateStatusLine(UpdatePhase phase, const std::optional<QString>& version,
                         const std::optional<QString>& message, const std::optional<QString>& reason) {
    switch (phase) {
    case UpdatePhase::idle:
        return tr(QStringLiteral("Check for a newer version of Korvane."));
    case UpdatePhase::checking:
        return tr(QStringLiteral("Checking for updates…"));
    case UpdatePhase::current:
        return tr(QStringLiteral("You are up to date."));
    case UpdatePhase::available:
        return version ? trf(QStringLiteral("Korvane {version} is available."), {{QStringLiteral("version"), *version}})
                       : QString();
    case UpdatePhase::unavailable:
        // A message takes precedence over a reason; the general text is used only when both are
        // absent.
        if (message) {
            return tr(*message);
        }
        if (reason) {
            return tr(*reason);
        }
        return tr(QStringLiteral("Update availability could not be confirmed for this installation."));
    case UpdatePhase::downloading:
        return tr(QStringLiteral("Downloading update…"));
    case UpdatePhase::verifying:
        return tr(QStringLiteral("Verifying update…"));
    case UpdatePhase::ready:
        return tr(QStringLiteral("Update ready to install."));
    case UpdatePhase::preparingInstall:
        return tr(QStringLiteral("Preparing to update…"));
    case UpdatePhase::handingOff:
        return tr(QStringLiteral("The update has been handed to the installer."));
    case UpdatePhase::error:
        break;
    }
    if (message) {
        return tr(*message);
    }
    return tr(QStringLiteral("Could not check for updates. Please retry."));
}

} // namespace korvane
