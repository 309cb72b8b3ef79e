// Whatever lies in preferences.json: the reader never crashes, and what it
// accepts is written back and read again as the same values.

#include "platform/prefs_store.h"
#include "tools/fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using korvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto values = korvane::platform::PreferencesStore::parseFile(input);
    if (!values) {
        return 0;
    }
    require(values->is_object());
    const auto again = korvane::platform::PreferencesStore::parseFile(values->dump());
    require(again && *again == *values);
    return 0;
}
