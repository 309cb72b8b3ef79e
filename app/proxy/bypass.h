#pragma once
// Bypass rules: which hosts go direct instead of through the gateway, the
// Windows override list made from them, and the cleaning of a typed rule.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// "localhost", "*.localhost", "127.0.0.1", "[::1]", the service's web domain
// and "*." with that domain: always bypassed, always listed first.
[[nodiscard]] std::vector<std::string> builtInBypassEntries();

// Whether a request host (without port) goes direct under the built-in
// entries and the user's rules as stored.
[[nodiscard]] bool isBypassed(std::string_view host, const std::vector<std::string>& rules);

// One rule: an IPv4 range "a.b.c.d/n", a wildcard "*.domain" (the domain
// and every name below it) or an exact host. Names are never resolved.
[[nodiscard]] bool matchesBypassRule(std::string_view host, std::string_view rule);

// The built-in entries and the user's rules, each "*." rule followed by its
// bare domain, without repeats: the Windows proxy override list.
[[nodiscard]] std::vector<std::string> expandedBypassList(const std::vector<std::string>& rules);

// The cleaned form of a typed rule, or none when it is not acceptable.
[[nodiscard]] std::optional<std::string> normalizeBypassRule(std::string_view input);

} // namespace korvane
