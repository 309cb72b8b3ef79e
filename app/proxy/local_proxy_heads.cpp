/*
 * Reads the targets, request heads and answer heads that pass through the local proxy, and
 * rebuilds a head without its hop-by-hop lines. The functions share no state; the readers that can
 * fail return an empty optional. splitHostPort and parseAbsoluteUri both check a port's range
 * through portInRange, but text that is no number becomes 443 in the first and refuses the whole
 * URI in the second. stripHopHeaders puts the lines after the first to isHopHeader. The header
 * views in a RequestHead point into the caller's text, which must outlive them.
 */
#include "app/proxy/local_proxy_heads.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <string>

namespace korvane {

namespace detail {

namespace {

// Comparing with the ASCII range needs no locale and no cast: a negative char is simply not a
// digit.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A port written as digits: its value when within 1..65535, else none.
std::optional<int> portInRange(std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
        // The characters must be digits already, since anything else would be subtracted as if it
        // were one. Checking the limit inside the loop keeps value at 655359 or less, so int
        // cannot overflow however long the text is. Leading zeros do no harm: "0080" gives 80.
        value = value * 10 + (c - '0');
        if (value > 65'535) {
            return std::nullopt;
        }
    }
    // Zero stands for "0", "000" and an empty view alike.
    return value == 0 ? std::nullopt : std::optional<int>(value);
}

// A CONNECT port: 443 when empty or not a number; none when a number
// outside 1..65535, which would otherwise wrap onto another port.
std::optional<int> connectPort(std::string_view text) {
    // Splitting off the sign lets "-1" count as a number out of range, which is refused, while "-"
    // and "-x" count as no number and give 443.
    const bool negative = text.starts_with('-');
    const std::string_view digits = text.substr(negative ? 1 : 0);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) {
        return 443;
    }
    if (negative) {
        return std::nullopt;
    }
    return portInRange(digits);
}

} // namespace

std::optional<HostPort> splitHostPort(std::string_view target) {
    if (target.empty()) {
        return std::nullopt;
    }
    // "[host]" or "[host]:digits", the host without "]".
    if (target.starts_with('[')) {
        const auto close = target.find(']');
        const std::string_view after = close == std::string_view::npos ? "" : target.substr(close + 1);
        // A bracketed target needs at least one character inside and either nothing or a colon
        // with digits after it. One that fails this is not refused here but falls through to the
        // split at the last colon: "[::1]:abc" becomes host "[::1]" with port 443.
        if (close != std::string_view::npos && close > 1 &&
            (after.empty() ||
             (after.size() > 1 && after[0] == ':' && std::all_of(after.begin() + 1, after.end(), isDigit)))) {
            const auto port = after.empty() ? std::optional<int>(443) : portInRange(after.substr(1));
            if (!port) {
                return std::nullopt;
            }
            return HostPort{std::string(target.substr(1, close - 1)), *port};
        }
    }
    const auto colon = target.rfind(':');
    if (colon == std::string_view::npos) {
        return HostPort{std::string(target), 443};
    }
    if (colon == 0) {
        return std::nullopt;
    }
    const auto port = connectPort(target.substr(colon + 1));
    if (!port) {
        return std::nullopt;
    }
    return HostPort{std::string(target.substr(0, colon)), *port};
}

std::optional<int> answerStatus(std::string_view head) {
    const auto first = head.find(' ');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const auto second = head.find(' ', first + 1);
    // Neither search stops at a line end, so in "HTTP/1.1 200\r\nVia: gw" the code becomes
    // "200\r\nVia:" and no status is read.
    const std::string_view code =
        head.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    int status = 0;
    const auto* end = code.data() + code.size();
    const auto [ptr, ec] = std::from_chars(code.data(), end, status);
    // from_chars stops quietly at the first character it cannot use, so ptr must have reached the
    // end for "20x" to be refused. The number's range is left to the caller.
    if (ec != std::errc() || ptr != end || code.empty()) {
        return std::nullopt;
    }
    return status;
}

bool isHopHeader(std::string_view line) {
    // Without a colon, find gives npos and the whole line is taken as the name.
    std::string_view name = line.substr(0, line.find(':'));
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) {
        name.remove_prefix(1);
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.remove_suffix(1);
    }
    static constexpr std::array<std::string_view, 5> hop = {"proxy-authorization", "proxy-connection",
                                                            "proxy-authenticate", "connection", "keep-alive"};
    return std::any_of(hop.begin(), hop.end(), [name](std::string_view h) {
        return name.size() == h.size() && std::equal(name.begin(), name.end(), h.begin(), [](char a, char b) {
                   // Lower-casing is applied to the line's side alone, so the entries of hop must
                   // stay in lower case to match.
                   return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b;
               });
    });
}

std::string stripHopHeaders(std::string_view head) {
    std::string out;
    out.reserve(head.size());
    std::size_t start = 0;
    bool firstLine = true;
    // The bound includes head.size(): after a closing CR LF, start equals the size and one last
    // empty line is still handled, which keeps the closing blank line of a head.
    while (start <= head.size()) {
        const auto end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end == std::string_view::npos ? end : end - start);
        if (firstLine || !isHopHeader(line)) {
            if (!firstLine) {
                // The separator goes before a kept line, not after it, so dropping the last line
                // leaves no stray CR LF at the end.
                out += "\r\n";
            }
            out += line;
        }
        firstLine = false;
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 2;
    }
    return out;
}

std::optional<AbsoluteUri> parseAbsoluteUri(std::string_view text) {
    // scheme: a letter, then letters, digits, "+", "." or "-"; then "://".
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0 || !isAlpha(text[0]) ||
        !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(schemeEnd),
                     [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '.' || c == '-'; })) {
        return std::nullopt;
    }
    AbsoluteUri uri;
    uri.scheme = text.substr(0, schemeEnd);
    std::transform(uri.scheme.begin(), uri.scheme.end(), uri.scheme.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; });

    std::string_view rest = text.substr(schemeEnd + 3);
    // From here rest is eaten from the front. The min turns npos into the size, so remove_prefix
    // cannot run past the end. "host:80/a?b#c" yields authority "host:80", path "/a" and query
    // "b".
    const auto authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    rest.remove_prefix(authorityEnd);
    const auto pathEnd = std::min(rest.find_first_of("?#"), rest.size());
    uri.path = rest.substr(0, pathEnd);
    rest.remove_prefix(pathEnd);
    if (rest.starts_with('?')) {
        // A "?" behind the "#" does not get here, so "/a#b?c" has no query, while "/?" has an
        // empty one, which differs from none.
        const auto queryEnd = std::min(rest.find('#'), rest.size());
        uri.query = std::string(rest.substr(1, queryEnd - 1));
        rest.remove_prefix(queryEnd);
    }
    // A fragment ends the target and holds no line break.
    if (rest.find_first_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }

    // The last "@" ends the user info, so "a@b@host" leaves "host". The user info is dropped, not
    // returned.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        uri.host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return std::nullopt;
            }
            portText = after.substr(1);
        }
    } else {
        const auto colon = authority.rfind(':');
        // With no colon the count is npos and the whole authority is the host. "host:" leaves
        // portText empty, the same as no port.
        uri.host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
        }
    }
    if (uri.host.empty()) {
        return std::nullopt;
    }
    if (!portText.empty()) {
        if (!std::all_of(portText.begin(), portText.end(), isDigit)) {
            return std::nullopt;
        }
        uri.port = portInRange(portText);
        if (!uri.port) {
            return std::nullopt;
        }
    }
    return uri;
}

RequestHead splitRequestHead(std::string_view head) {
    RequestHead result;
    const auto firstEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, firstEnd);
    // At least one part is added, even for an empty head, and two blanks in a row give an empty
    // part: "GET  /" splits into "GET", "" and "/".
    for (std::size_t start = 0;;) {
        const auto end = requestLine.find(' ', start);
        result.parts.emplace_back(requestLine.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    if (firstEnd == std::string_view::npos) {
        return result;
    }
    // When the head ends with CR LF, start may equal its size; find and substr both accept that
    // and give an empty line, which is skipped.
    for (std::size_t start = firstEnd + 2;;) {
        const auto end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty()) {
            result.headers.push_back(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 2;
    }
    return result;
}

} // namespace detail

} // namespace korvane
