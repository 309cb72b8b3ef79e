#pragma once
// A Semantic Versioning 2.0 version: parsing, precedence and its text form.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::update {

class SemanticVersion final {
public:
    // Nullopt unless the text is major.minor.patch[-pre][+build] by the rules.
    [[nodiscard]] static std::optional<SemanticVersion> parse(std::string_view text);

    [[nodiscard]] std::uint64_t major() const { return major_; }
    [[nodiscard]] std::uint64_t minor() const { return minor_; }
    [[nodiscard]] std::uint64_t patch() const { return patch_; }
    [[nodiscard]] const std::string& preRelease() const { return preRelease_; }
    [[nodiscard]] const std::string& build() const { return build_; }
    [[nodiscard]] std::string toString() const;

    // Precedence: build metadata is ignored, so two versions differing only
    // in it compare equivalent.
    [[nodiscard]] std::weak_ordering operator<=>(const SemanticVersion& other) const;
    [[nodiscard]] bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }

private:
    std::uint64_t major_ = 0;
    std::uint64_t minor_ = 0;
    std::uint64_t patch_ = 0;
    std::string preRelease_;
    std::string build_;
};

} // namespace korvane::update
