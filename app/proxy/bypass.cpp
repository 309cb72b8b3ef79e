/*
 * Decides whether a host matches a bypass rule, cleans rules as they are typed and builds the
 * override list. Names are compared as text, while IPv4 ranges become 32-bit numbers compared
 * under a mask. Matching lowers the case and drops brackets on both sides itself, so it does not
 * depend on a rule having gone through normalizeBypassRule, and a malformed range just matches
 * nothing. Cleaning strips the scheme, then the path, then the port, and checks what remains as an
 * address or a host name. The one lasting state is the built-in list that isBypassed keeps.
 */
#include "app/proxy/bypass.h"

#include "app/app_addresses.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

namespace korvane {
namespace {

// Changes only A to Z, whatever the locale; the bytes of non-ASCII text stay as they are.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return out;
}

// "[::1]" and "::1" compare equal: each bracket is dropped on its own.
std::string_view unbracketed(std::string_view text) {
    if (text.starts_with('[')) {
        text.remove_prefix(1);
    }
    if (text.ends_with(']')) {
        text.remove_suffix(1);
    }
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), isDigit);
}

// Four dot-separated groups of one to three digits.
bool looksLikeIpv4(std::string_view text) {
    int groups = 0;
    for (std::size_t start = 0;; ++groups) {
        const auto dot = text.find('.', start);
        const std::string_view group = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // The limit of three digits also keeps the later parseInt from overflowing. Values up to
        // 999 pass here; ipv4ToInt refuses those above 255.
        if (group.empty() || group.size() > 3 || !allDigits(group)) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return groups == 3;
        }
        start = dot + 1;
    }
}

// An optional "*." and then labels of letters, digits and "-" joined by
// single dots (the text is already in lower case).
bool looksLikeHost(std::string_view text) {
    if (text.starts_with("*.")) {
        text.remove_prefix(2);
    }
    for (std::size_t start = 0;;) {
        const auto dot = text.find('.', start);
        const std::string_view label = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // The check for an empty label is what refuses "a..b", "example.com." and a lone "*.".
        if (label.empty() || !std::all_of(label.begin(), label.end(),
                                          [](char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || c == '-'; })) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
}

// The whole text must be the number: "8x" stops before the end and gives none, as does a value too
// large for int. A minus sign is accepted, so callers check the lower bound where one can occur.
std::optional<int> parseInt(std::string_view text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> ipv4ToInt(std::string_view text) {
    if (!looksLikeIpv4(text)) {
        return std::nullopt;
    }
    std::uint32_t result = 0;
    for (std::size_t start = 0; start <= text.size();) {
        const auto dot = std::min(text.find('.', start), text.size());
        // Dereferenced unchecked because looksLikeIpv4 has already found one to three digits in
        // every group.
        const int part = *parseInt(text.substr(start, dot - start));
        if (part > 255) {
            return std::nullopt;
        }
        result = (result << 8) | static_cast<std::uint32_t>(part);
        start = dot + 1;
    }
    return result;
}

bool matchesRange(std::string_view host, std::string_view rule) {
    const auto slash = rule.find('/');
    if (rule.find('/', slash + 1) != std::string_view::npos) {
        return false;
    }
    const auto address = ipv4ToInt(host);
    const auto network = ipv4ToInt(rule.substr(0, slash));
    const auto prefix = parseInt(rule.substr(slash + 1));
    if (!address || !network || !prefix || *prefix < 0 || *prefix > 32) {
        return false;
    }
    // Shifting a 32-bit value by 32 is undefined, so prefix 0 gets its empty mask separately.
    // Prefix 8 shifts by 24 and gives 0xFF000000.
    const std::uint32_t mask = *prefix == 0 ? 0U : ~std::uint32_t{0} << (32 - *prefix);
    return (*address & mask) == (*network & mask);
}

} // namespace

std::vector<std::string> builtInBypassEntries() {
    const std::string domain(config::webDomain);
    return {"localhost", "*.localhost", "127.0.0.1", "[::1]", domain, "*." + domain};
}

bool matchesBypassRule(std::string_view host, std::string_view rule) {
    const std::string lowerHost = lower(host);
    const std::string lowerRule = lower(rule);
    const std::string h(unbracketed(lowerHost));
    // A view into lowerRule, which must therefore outlive it.
    const std::string_view r = unbracketed(lowerRule);

    if (r.find('/') != std::string_view::npos) {
        return matchesRange(h, r);
    }
    if (r.starts_with("*.")) {
        const std::string_view domain = r.substr(2);
        // Keeps the dot, so that "badexample.com" does not end with ".example.com".
        const std::string_view dotted = r.substr(1);
        return h == domain || std::string_view(h).ends_with(dotted);
    }
    return h == r;
}

bool isBypassed(std::string_view host, const std::vector<std::string>& rules) {
    static const std::vector<std::string> builtIn = builtInBypassEntries();
    const auto matches = [host](const std::string& rule) { return matchesBypassRule(host, rule); };
    return std::any_of(builtIn.begin(), builtIn.end(), matches) || std::any_of(rules.begin(), rules.end(), matches);
}

std::vector<std::string> expandedBypassList(const std::vector<std::string>& rules) {
    std::vector<std::string> all = builtInBypassEntries();
    all.insert(all.end(), rules.begin(), rules.end());

    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    const auto add = [&](std::string entry) {
        // Repeats are found by exact text, case included, and the first occurrence keeps its
        // place. The set takes a copy, which leaves entry free to be moved below.
        if (seen.insert(entry).second) {
            result.push_back(std::move(entry));
        }
    };
    for (const std::string& entry : all) {
        add(entry);
        if (entry.starts_with("*.")) {
            add(entry.substr(2));
        }
    }
    return result;
}

std::optional<std::string> normalizeBypassRule(std::string_view input) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = input.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    // A non-blank character exists by now, so the search from the end finds one too.
    std::string text = lower(input.substr(first, input.find_last_not_of(blanks) - first + 1));

    // "^[a-z]+://"
    const auto letters = std::find_if(text.begin(), text.end(), [](char c) { return c < 'a' || c > 'z'; });
    const bool hadScheme = letters != text.begin() && std::string_view(letters, text.end()).starts_with("://");
    if (hadScheme) {
        text.erase(text.begin(), letters + 3);
    }

    // "^([\d.]+)/(\d{1,2})$"
    if (const auto slash = text.find('/'); !hadScheme && slash != std::string::npos) {
        const std::string_view network = std::string_view(text).substr(0, slash);
        const std::string_view length = std::string_view(text).substr(slash + 1);
        if (!network.empty() &&
            std::all_of(network.begin(), network.end(), [](char c) { return isDigit(c) || c == '.'; }) &&
            !length.empty() && length.size() <= 2 && allDigits(length)) {
            const int prefix = *parseInt(length);
            if (!ipv4ToInt(network) || prefix > 32) {
                return std::nullopt;
            }
            // Writing the number back drops a leading zero: "/08" becomes "/8".
            return std::string(network) + "/" + std::to_string(prefix);
        }
    }

    // The path goes before the port is looked for, since a colon in the path would otherwise be
    // taken for the port's.
    text.resize(std::min(text.find_first_of("/?#"), text.size()));
    // A trailing ":digits" is the port.
    if (const auto colon = text.rfind(':');
        colon != std::string::npos && colon + 1 < text.size() && allDigits(std::string_view(text).substr(colon + 1))) {
        text.resize(colon);
    }

    if (looksLikeIpv4(text)) {
        return ipv4ToInt(text) ? std::optional<std::string>(text) : std::nullopt;
    }
    if (looksLikeHost(text)) {
        return text;
    }
    return std::nullopt;
}

} // namespace korvane
