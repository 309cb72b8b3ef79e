#pragma once
// The manifest of one installed version or package: its package id and
// version, kept as a small XML file (app.nuspec).

#include "platform/update/semantic_version.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane::update {

// Far beyond any manifest: the reader and the package check refuse more.
inline constexpr unsigned long long maxManifestSize = 65536;

struct InstalledManifest final {
    std::string packageId;
    SemanticVersion version;

    // Throws UpdateError when the file cannot be read, is not a regular file
    // of at most maxManifestSize bytes, or is not a manifest.
    [[nodiscard]] static InstalledManifest read(const std::filesystem::path& path);
    [[nodiscard]] static InstalledManifest parse(std::string_view xml);
    [[nodiscard]] std::string toXml() const;
};

} // namespace korvane::update
