/*
 * Parses, prints and orders version texts. parse cuts off the build part, then the pre-release
 * part, and splits the rest into three numbers; a part that breaks the rules ends it with nullopt.
 * The comparison splits the stored pre-release text again and relies on parse having refused
 * numeric identifiers with leading zeros.
 */
#include "platform/update/semantic_version.h"

#include <charconv>

namespace korvane::update {
namespace {

bool isDigits(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool isIdentifierChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Takes "0" and "10" but not "" or "01". from_chars reports values beyond 64 bits, so
// 18446744073709551616 gives nullopt instead of wrapping to 0.
std::optional<std::uint64_t> numericPart(std::string_view s) {
    if (!isDigits(s) || (s.size() > 1 && s.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// Keeps empty parts: "a..b" gives "a", "" and "b", and an empty text gives one empty part, which
// lets validIdentifiers notice a missing identifier. The parts are views into the caller's text
// and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

// Dot-separated identifiers; numeric ones without leading zeros when asked.
bool validIdentifiers(std::string_view s, bool numericNoLeadingZero) {
    for (std::string_view id : split(s, '.')) {
        if (id.empty()) {
            return false;
        }
        for (char c : id) {
            if (!isIdentifierChar(c)) {
                return false;
            }
        }
        if (numericNoLeadingZero && isDigits(id) && id.size() > 1 && id.front() == '0') {
            return false;
        }
    }
    return true;
}

std::weak_ordering compareIdentifier(std::string_view a, std::string_view b) {
    const bool aNum = isDigits(a);
    const bool bNum = isDigits(b);
    if (aNum && bNum) {
        // Without leading zeros, the longer number is the larger one, and equal lengths can be
        // compared digit by digit. So 11 beats 2, and identifiers too long for 64 bits still
        // compare correctly.
        if (a.size() != b.size()) {
            return a.size() <=> b.size();
        }
        return a.compare(b) <=> 0;
    }
    if (aNum != bNum) {
        // Numeric identifiers have lower precedence than alphanumeric ones.
        return aNum ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    // Compares by character code, so "Beta" comes before "alpha".
    return a.compare(b) <=> 0;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    SemanticVersion v;
    // The build part has to go first because it may hold hyphens itself: in 1.2.3+a-b, searching
    // for the hyphen first would take "b" for a pre-release.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        v.build_ = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
        if (!validIdentifiers(v.build_, false)) {
            return std::nullopt;
        }
    }
    // Only the first hyphen separates; later ones belong to the pre-release, as in 1.2.3-0.a-b,
    // whose pre-release is "0.a-b".
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        v.preRelease_ = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
        if (!validIdentifiers(v.preRelease_, true)) {
            return std::nullopt;
        }
    }
    const auto core = split(text, '.');
    if (core.size() != 3) {
        return std::nullopt;
    }
    const auto major = numericPart(core[0]);
    const auto minor = numericPart(core[1]);
    const auto patch = numericPart(core[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    v.major_ = *major;
    v.minor_ = *minor;
    v.patch_ = *patch;
    return v;
}

std::string SemanticVersion::toString() const {
    std::string text = std::to_string(major_) + '.' + std::to_string(minor_) + '.' + std::to_string(patch_);
    if (!preRelease_.empty()) {
        text += '-' + preRelease_;
    }
    if (!build_.empty()) {
        text += '+' + build_;
    }
    return text;
}

std::weak_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
    if (const auto c = major_ <=> other.major_; c != 0) {
        return c;
    }
    if (const auto c = minor_ <=> other.minor_; c != 0) {
        return c;
    }
    if (const auto c = patch_ <=> other.patch_; c != 0) {
        return c;
    }
    // true orders above false, so the side with an empty pre-release is the greater one, and two
    // releases are equivalent.
    if (preRelease_.empty() || other.preRelease_.empty()) {
        // A release outranks any of its pre-releases.
        return preRelease_.empty() <=> other.preRelease_.empty();
    }
    const auto mine = split(preRelease_, '.');
    const auto theirs = split(other.preRelease_, '.');
    for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
        if (const auto c = compareIdentifier(mine[i], theirs[i]); c != 0) {
            return c;
        }
    }
    // When the shared identifiers are all equal, the longer list ranks higher: 1.0.0-alpha comes
    // before 1.0.0-alpha.1.
    return mine.size() <=> theirs.size();
}

} // namespace korvane::update
