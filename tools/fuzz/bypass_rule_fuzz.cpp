// A rule typed or pasted by the user, and a host to match it against: the
// cleaning and matching never crash, and a cleaned rule cleans to itself.

#include "app/proxy/bypass.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line is the host, the rest the rule.
    const auto newline = input.find('\n');
    const std::string_view host = newline == std::string_view::npos ? input : input.substr(0, newline);
    const std::string_view rule = newline == std::string_view::npos ? input : input.substr(newline + 1);

    if (const auto cleaned = korvane::normalizeBypassRule(rule)) {
        require(!cleaned->empty());
        require(korvane::normalizeBypassRule(*cleaned) == cleaned);
        (void)korvane::expandedBypassList({*cleaned});
    }
    (void)korvane::matchesBypassRule(host, rule);
    (void)korvane::isBypassed(host, {std::string(rule)});
    return 0;
}
