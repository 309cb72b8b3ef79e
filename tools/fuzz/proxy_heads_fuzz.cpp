// Whatever a client or the gateway sends as a head: the parsers never crash
// and give only values the proxy can use.

#include "app/proxy/local_proxy_heads.h"
#include "tools/fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace korvane::detail;

using korvane::fuzz::require;

// Each parser gets the same raw bytes, and nothing is caught here, so an exception from one of
// them ends the run just as a failed check does.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const RequestHead request = splitRequestHead(input);
    // Holds for empty input too, so the loop below runs at least once.
    require(!request.parts.empty());
    for (const std::string& part : request.parts) {
        if (const auto hostPort = splitHostPort(part)) {
            require(!hostPort->host.empty() && hostPort->port >= 1 && hostPort->port <= 65535);
        }
        if (const auto uri = parseAbsoluteUri(part)) {
            require(!uri->host.empty() && !uri->scheme.empty());
            // A URI may leave its port out, but a port that is given must be usable: 0 or 65536
            // stops the run.
            require(!uri->port || (*uri->port >= 1 && *uri->port <= 65535));
        }
    }
    for (const std::string_view line : request.headers) {
        (void)isHopHeader(line);
    }

    (void)answerStatus(input);
    const std::string stripped = stripHopHeaders(input);
    // Stripping may only remove bytes; an equal size is fine, as when no line is dropped.
    require(stripped.size() <= input.size());
    return 0;
}
