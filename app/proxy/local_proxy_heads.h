#pragma once
// Head parsing helpers of the local proxy, visible to its tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::detail {

// An absolute URI as far as the proxy needs it.
struct AbsoluteUri {
    std::string scheme; // lower case
    std::string host;
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query;
};

struct HostPort {
    std::string host;
    int port;
};

// A CONNECT target "host[:port]" or "[v6][:port]"; a missing or unreadable
// port is 443. None for an empty target or host.
[[nodiscard]] std::optional<HostPort> splitHostPort(std::string_view target);

// "scheme://[userinfo@]host[:port][path][?query][#fragment]"; none without
// a scheme or host, or with a port that is not a number up to 65535.
[[nodiscard]] std::optional<AbsoluteUri> parseAbsoluteUri(std::string_view text);

// A client's head: the request line split at every blank, and the
// non-empty header lines (views into the head).
struct RequestHead {
    std::vector<std::string> parts;
    std::vector<std::string_view> headers;
};
[[nodiscard]] RequestHead splitRequestHead(std::string_view head);

// The status code of an answer head: the second blank-separated element of
// the whole head, as a number.
[[nodiscard]] std::optional<int> answerStatus(std::string_view head);

// The head without the lines of the hop-by-hop headers (the first line is
// always kept), joined with CR LF.
[[nodiscard]] std::string stripHopHeaders(std::string_view head);

// Whether a header line names one of the hop-by-hop headers.
[[nodiscard]] bool isHopHeader(std::string_view line);

} // namespace korvane::detail
