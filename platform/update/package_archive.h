#pragma once
// One update package (a zip with app.nuspec at its root), opened and checked
// entry by entry before anything of it is written anywhere.

#include "platform/update/installed_manifest.h"
#include "platform/update/safe_files.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvane::update {

// What a package may expand to, checked on its entry list before anything is
// written; extraction then writes no entry beyond its listed size.
struct PackageLimits final {
    std::uint64_t maxEntrySize = std::uint64_t{1} << 30;
    std::uint64_t maxTotalSize = std::uint64_t{2} << 30;
    // Uncompressed to compressed size of one entry. Programs and data
    // deflate far less; a zip bomb expands a thousandfold.
    std::uint64_t maxRatio = 200;
    // Small entries may expand as they like.
    std::uint64_t ratioFreeSize = std::uint64_t{1} << 20;
    // Files and folders together; a release has some hundreds at most, and
    // each entry costs an extraction its own file.
    std::uint64_t maxEntries = 10'000;
};

// The package file named by its release: exact length and SHA-256 (64
// lower-case hex digits).
struct ExpectedPackage final {
    std::uint64_t size = 0;
    std::string sha256;
};

class PackageArchive final {
public:
    // Throws UpdateError unless the path is a regular file (not a link) that
    // is a zip whose every entry is a plain file or folder with a relative
    // name free of "..", within the limits, and which carries a valid manifest.
    [[nodiscard]] static PackageArchive open(const std::filesystem::path& path, const PackageLimits& limits = {});
    // As open, after checking the length and digest of the file on the very
    // descriptor the archive is then read from: whatever is put under the
    // name after the check is never read.
    [[nodiscard]] static PackageArchive openVerified(const std::filesystem::path& path, const ExpectedPackage& expected,
                                                     const PackageLimits& limits = {});
    // From an open regular file, which the archive owns from now on.
    [[nodiscard]] static PackageArchive open(FileHandle file, const PackageLimits& limits = {});

    PackageArchive(PackageArchive&&) noexcept;
    PackageArchive& operator=(PackageArchive&&) noexcept;
    ~PackageArchive();

    [[nodiscard]] const InstalledManifest& manifest() const { return manifest_; }

    // Writes every entry below an existing empty folder and flushes every
    // file and folder written, so a later rename publishes complete content.
    void extractTo(const std::filesystem::path& dir) const;

private:
    struct Entry {
        unsigned long long index = 0;
        std::string name;
        bool directory = false;
        bool executable = false;
        unsigned long long size = 0;
    };
    struct ZipCloser {
        void operator()(void* zip) const;
    };

    PackageArchive() = default;

    std::unique_ptr<void, ZipCloser> zip_;
    std::vector<Entry> entries_;
    InstalledManifest manifest_;
};

} // namespace korvane::update
