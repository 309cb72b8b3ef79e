#include "app/proxy/local_proxy_heads.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <regex>
#include <string>

namespace korvane {

namespace detail {

std::optional<HostPort> splitHostPort(std::string_view target) {
    static const std::regex bracketed(R"(^\[([^\]]+)\](?::(\d+))?$)");
    const auto parsePort = [](std::string_view text) {
        int port = 0;
        const auto* end = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(text.data(), end, port);
        return ec == std::errc() && ptr == end && !text.empty() ? port : 443;
    };
    if (target.empty())
        return std::nullopt;
    std::match_results<std::string_view::const_iterator> m;
    if (std::regex_match(target.begin(), target.end(), m, bracketed))
        return HostPort{m[1].str(), m[2].matched ? parsePort(std::string_view(&*m[2].first, m[2].length())) : 443};
    const auto colon = target.rfind(':');
    if (colon == std::string_view::npos)
        return HostPort{std::string(target), 443};
    if (colon == 0)
        return std::nullopt;
    return HostPort{std::string(target.substr(0, colon)), parsePort(target.substr(colon + 1))};
}

std::optional<int> answerStatus(std::string_view head) {
    const auto first = head.find(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto second = head.find(' ', first + 1);
    const std::string_view code =
        head.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    int status = 0;
    const auto* end = code.data() + code.size();
    const auto [ptr, ec] = std::from_chars(code.data(), end, status);
    if (ec != std::errc() || ptr != end || code.empty())
        return std::nullopt;
    return status;
}

bool isHopHeader(std::string_view line) {
    std::string_view name = line.substr(0, line.find(':'));
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    static constexpr std::array<std::string_view, 5> hop = {"proxy-authorization", "proxy-connection",
                                                            "proxy-authenticate", "connection", "keep-alive"};
    return std::any_of(hop.begin(), hop.end(), [name](std::string_view h) {
        return name.size() == h.size() && std::equal(name.begin(), name.end(), h.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b;
               });
    });
}

std::string stripHopHeaders(std::string_view head) {
    std::string out;
    out.reserve(head.size());
    std::size_t start = 0;
    bool firstLine = true;
    while (start <= head.size()) {
        const auto end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end == std::string_view::npos ? end : end - start);
        if (firstLine || !isHopHeader(line)) {
            if (!firstLine)
                out += "\r\n";
            out += line;
        }
        firstLine = false;
        if (end == std::string_view::npos)
            break;
        start = end + 2;
    }
    return out;
}

std::optional<AbsoluteUri> parseAbsoluteUri(std::string_view text) {
    static const std::regex pattern(R"(^([A-Za-z][A-Za-z0-9+.\-]*)://([^/?#]*)([^?#]*)(\?[^#]*)?(#.*)?$)");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_match(text.begin(), text.end(), m, pattern))
        return std::nullopt;
    AbsoluteUri uri;
    uri.scheme = m[1].str();
    std::transform(uri.scheme.begin(), uri.scheme.end(), uri.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string authority = m[2].str();
    if (const auto at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    std::string portText;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        uri.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        const auto colon = authority.rfind(':');
        uri.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            portText = authority.substr(colon + 1);
    }
    if (uri.host.empty())
        return std::nullopt;
    if (!portText.empty()) {
        int port = 0;
        const auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (ec != std::errc() || ptr != portText.data() + portText.size() || port > 65535)
            return std::nullopt;
        uri.port = port;
    }
    uri.path = m[3].str();
    if (m[4].matched)
        uri.query = m[4].str().substr(1);
    return uri;
}

RequestHead splitRequestHead(std::string_view head) {
    RequestHead result;
    const auto firstEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, firstEnd);
    for (std::size_t start = 0;;) {
        const auto end = requestLine.find(' ', start);
        result.parts.emplace_back(requestLine.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (firstEnd == std::string_view::npos)
        return result;
    for (std::size_t start = firstEnd + 2;;) {
        const auto end = head.find("\r\n", start);
        const std::string_view line = head.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty())
            result.headers.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 2;
    }
    return result;
}

} // namespace detail

} // namespace korvane
