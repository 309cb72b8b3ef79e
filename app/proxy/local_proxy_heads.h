#pragma once
// Head parsing helpers of the local proxy, visible to its tests.

#include <optional>
#include <string>
#include <string_view>

namespace korvane::detail {

struct HostPort {
    std::string host;
    int port;
};

// A CONNECT target "host[:port]" or "[v6][:port]"; a missing or unreadable
// port is 443. None for an empty target or host.
[[nodiscard]] std::optional<HostPort> splitHostPort(std::string_view target);

// The status code of an answer head: the second blank-separated element of
// the whole head, as a number.
[[nodiscard]] std::optional<int> answerStatus(std::string_view head);

// The head without the lines of the hop-by-hop headers (the first line is
// always kept), joined with CR LF.
[[nodiscard]] std::string stripHopHeaders(std::string_view head);

// Whether a header line names one of the hop-by-hop headers.
[[nodiscard]] bool isHopHeader(std::string_view line);

} // namespace korvane::detail
