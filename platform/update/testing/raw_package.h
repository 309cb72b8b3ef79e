#pragma once
// Writes zip files entry by entry as a test wants them, hostile ones
// included (names with "..", absolute names, link entries).

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace korvane::update::testing {

struct RawEntry {
    std::string name;
    std::string content;
    unsigned mode = S_IFREG | 0644; // Unix mode with type bits, as zip stores it
};

void writeRawPackage(const std::filesystem::path& path, const std::vector<RawEntry>& entries);

// Replaces every occurrence of a name by another of the same length in the
// written file: zip writers refuse to store one name twice, but archives
// that do exist.
void patchNameInPlace(const std::filesystem::path& path, const std::string& from, const std::string& to);

// A manifest text for an id and version.
[[nodiscard]] std::string manifestXml(const std::string& packageId, const std::string& version);

} // namespace korvane::update::testing
