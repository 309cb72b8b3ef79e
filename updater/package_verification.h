#pragma once
// The library's own check of a package file against its release record, and
// the hand-off of a checked package to the update framework.

#include "updater/install_context.h"
#include "updater/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace korvane::updater {

inline constexpr const char* localFeedName = "releases.stable.json";

// The path must be a regular file, not a link, of exactly byteLength bytes
// whose SHA-256 in lower-case hex equals sha256.
[[nodiscard]] Status verifyPackageFile(const std::filesystem::path& path, std::uint64_t byteLength,
                                       const std::string& sha256);

// Copies the package into the source folder, writes a one-entry local feed
// beside it and lets the framework check, fetch and schedule it; the
// framework's updater applies it once this process has ended and then, when
// a program is named, starts the new version's copy of it (the app ends
// itself after a hand-off).
[[nodiscard]] Status installVerifiedPackage(const InstallContext& context, const std::filesystem::path& path,
                                            const std::string& displayVersion, std::uint64_t byteLength,
                                            const std::string& sha256,
                                            const std::optional<std::string>& restartProgram = std::nullopt);

// "<id>-<version>-full.nupkg".
[[nodiscard]] std::string packageFileName(const std::string& packageId, const std::string& displayVersion);

// The local release feed's text for one package.
[[nodiscard]] std::string localFeedText(const std::string& packageId, const std::string& displayVersion,
                                        std::uint64_t byteLength, const std::string& sha256);

} // namespace korvane::updater
