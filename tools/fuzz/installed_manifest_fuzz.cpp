// Whatever a package or an installation holds as app.nuspec: the manifest
// reader never crashes, and what it accepts writes out and reads back alike.

#include "platform/update/installed_manifest.h"
#include "platform/update/update_error.h"
#include "tools/fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using korvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using korvane::update::InstalledManifest;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    InstalledManifest manifest;
    try {
        manifest = InstalledManifest::parse(input);
    } catch (const korvane::update::UpdateError&) {
        return 0;
    }
    require(!manifest.packageId.empty());
    const InstalledManifest again = InstalledManifest::parse(manifest.toXml());
    require(again.packageId == manifest.packageId && again.version.toString() == manifest.version.toString());
    return 0;
}
