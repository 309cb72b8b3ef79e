// Whatever bytes a downloaded package holds: opening it (the entry list, its
// names, kinds and sizes, the manifest) never crashes, and what opens
// extracts below its folder only, within the limits, or fails cleanly.

#include "platform/update/package_archive.h"
#include "platform/update/safe_files.h"
#include "platform/update/update_error.h"
#include "tools/fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

using korvane::fuzz::require;

namespace {

// Small limits keep every run quick; the checks are the same.
constexpr korvane::update::PackageLimits limits{
    .maxEntrySize = 1 << 20, .maxTotalSize = 4 << 20, .maxRatio = 200, .ratioFreeSize = 64 << 10};

// One folder for the whole run, removed at its end.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-fuzz-XXXXXX").string();
        require(::mkdtemp(pattern.data()) != nullptr);
        path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::uintmax_t bytesBelow(const std::filesystem::path& dir) {
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        require(!entry.is_symlink());
        if (entry.is_regular_file()) {
            total += entry.file_size();
        }
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvane::update;
    FileHandle file(::memfd_create("package", MFD_CLOEXEC));
    require(file.valid());
    for (std::size_t done = 0; done < size;) {
        const ssize_t written = ::write(file.get(), data + done, size - done);
        require(written > 0);
        done += static_cast<std::size_t>(written);
    }
    require(::lseek(file.get(), 0, SEEK_SET) == 0);

    std::optional<PackageArchive> archive;
    try {
        archive.emplace(PackageArchive::open(std::move(file), limits));
    } catch (const UpdateError&) {
        return 0;
    }
    require(!archive->manifest().packageId.empty());

    static const ScratchDir scratch;
    const std::filesystem::path& base = scratch.path;
    const std::filesystem::path out = base / "out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    try {
        archive->extractTo(out);
    } catch (const UpdateError&) {
    }
    require(bytesBelow(out) <= limits.maxTotalSize);
    // Nothing was written beside the folder.
    for (const auto& entry : std::filesystem::directory_iterator(base)) {
        require(entry.path() == out);
    }
    std::filesystem::remove_all(out);
    return 0;
}
