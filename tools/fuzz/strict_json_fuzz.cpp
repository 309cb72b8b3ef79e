// Any signed document's text: the strict reader never crashes, and a text it
// accepts is one that the JSON library alone reads to the same value.

#include "app/update/strict_json.h"
#include "tools/fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using korvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    korvane::Json strict;
    try {
        strict = korvane::strictJson(input);
    } catch (const korvane::JsonFormatError&) {
        return 0;
    } catch (const korvane::Json::exception&) {
        return 0;
    }
    // Through iterators, so that a NUL is a byte like any other and not the
    // end of the text.
    const korvane::Json plain = korvane::Json::parse(input.begin(), input.end(), nullptr, false);
    require(!plain.is_discarded());
    require(plain == strict);
    return 0;
}
