#include "app/proxy/bypass.h"

#include "app/app_addresses.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <regex>
#include <unordered_set>

namespace korvane {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return out;
}

// "[::1]" and "::1" compare equal: each bracket is dropped on its own.
std::string_view unbracketed(std::string_view text) {
    if (text.starts_with('['))
        text.remove_prefix(1);
    if (text.ends_with(']'))
        text.remove_suffix(1);
    return text;
}

const std::regex& ipv4Pattern() {
    static const std::regex pattern(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$)");
    return pattern;
}

const std::regex& hostPattern() {
    static const std::regex pattern(R"(^(\*\.)?[a-z0-9-]+(\.[a-z0-9-]+)*$)");
    return pattern;
}

std::optional<int> parseInt(std::string_view text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty())
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> ipv4ToInt(const std::string& text) {
    std::smatch m;
    if (!std::regex_match(text, m, ipv4Pattern()))
        return std::nullopt;
    std::uint32_t result = 0;
    for (int i = 1; i <= 4; ++i) {
        const int part = std::stoi(m[i].str());
        if (part > 255)
            return std::nullopt;
        result = (result << 8) | static_cast<std::uint32_t>(part);
    }
    return result;
}

bool matchesRange(const std::string& host, std::string_view rule) {
    const auto slash = rule.find('/');
    if (rule.find('/', slash + 1) != std::string_view::npos)
        return false;
    const auto address = ipv4ToInt(host);
    const auto network = ipv4ToInt(std::string(rule.substr(0, slash)));
    const auto prefix = parseInt(rule.substr(slash + 1));
    if (!address || !network || !prefix || *prefix < 0 || *prefix > 32)
        return false;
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
    const std::string_view r = unbracketed(lowerRule);

    if (r.find('/') != std::string_view::npos)
        return matchesRange(h, r);
    if (r.starts_with("*.")) {
        const std::string_view domain = r.substr(2);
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
        if (seen.insert(entry).second)
            result.push_back(std::move(entry));
    };
    for (const std::string& entry : all) {
        add(entry);
        if (entry.starts_with("*."))
            add(entry.substr(2));
    }
    return result;
}

std::optional<std::string> normalizeBypassRule(std::string_view input) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = input.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return std::nullopt;
    std::string text = lower(input.substr(first, input.find_last_not_of(blanks) - first + 1));

    static const std::regex scheme("^[a-z]+://");
    std::smatch m;
    const bool hadScheme = std::regex_search(text, m, scheme);
    if (hadScheme)
        text = m.suffix().str();

    static const std::regex range(R"(^([\d.]+)/(\d{1,2})$)");
    if (!hadScheme && std::regex_match(text, m, range)) {
        const int prefix = std::stoi(m[2].str());
        if (!ipv4ToInt(m[1].str()) || prefix > 32)
            return std::nullopt;
        return m[1].str() + "/" + std::to_string(prefix);
    }

    text = text.substr(0, text.find_first_of("/?#"));
    static const std::regex port(R"(:\d+$)");
    text = std::regex_replace(text, port, "");

    if (std::regex_match(text, ipv4Pattern()))
        return ipv4ToInt(text) ? std::optional<std::string>(text) : std::nullopt;
    if (std::regex_match(text, hostPattern()))
        return text;
    return std::nullopt;
}

} // namespace korvane
