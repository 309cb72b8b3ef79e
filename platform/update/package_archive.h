#pragma once
// One update package (a zip with app.nuspec at its root), opened and checked
// entry by entry before anything of it is written anywhere.

#include "platform/update/installed_manifest.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvane::update {

struct PackageLimits final {
    std::uint64_t maxEntrySize = std::uint64_t{1} << 30;
    std::uint64_t maxTotalSize = std::uint64_t{2} << 30;
};

struct ExpectedPackage final {
    std::uint64_t size = 0;
    std::string sha256;
};

class PackageArchive final {
public:
    // Throws UpdateError unless the path is a regular file (not a link) that
    // is a zip whose every entry is a plain file or folder with a relative
    // name free of "..", and which carries a valid manifest.
    [[nodiscard]] static PackageArchive open(const std::filesystem::path& path, const PackageLimits& limits = {});
    [[nodiscard]] static PackageArchive openVerified(const std::filesystem::path& path, const ExpectedPackage& expected,
                                                     const PackageLimits& limits = {});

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
