/*
 * Builds a dotted version from three registry values, each with its own fallback, so one unusable
 * value leaves the other two parts as they were read.
 */
#include "platform/os_version.h"

#include "platform/registry.h"

#include <algorithm>

namespace korvane::platform {

std::string windowsVersion() {
    const auto major = readRegistryDword(windowsVersionKey, "CurrentMajorVersionNumber").value_or(10);
    const auto minor = readRegistryDword(windowsVersionKey, "CurrentMinorVersionNumber").value_or(0);
    std::string build = "22631";
    try {
        const auto value = RegistryFile(RegistryFile::defaultPath()).query(windowsVersionKey, "CurrentBuildNumber");
        // Only non-empty REG_SZ text made of digits replaces the default: "19045" is taken, while
        // "19045a" or a DWORD leaves 22631.
        if (value && value->type == RegistryType::sz && !value->text.empty() &&
            std::all_of(value->text.begin(), value->text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            build = value->text;
        }
    } catch (const std::exception&) {
        // An unreadable stand-in file reads as the default.
    }
    return std::to_string(major) + "." + std::to_string(minor) + "." + build;
}

} // namespace korvane::platform
