#pragma once
// The built-in addresses as plain text, for code that has no Qt (the proxy's
// rules); app_config.h makes the app's configuration from them.

#include <string_view>

namespace korvane::config {

// The stand-in service's fixed loopback ports in a local-demo build, below
// the kernel's range for outgoing connections (from 32768 on Linux, 49152 on
// Windows), where any program's connection could hold one as its local port.
namespace demo {
inline constexpr int httpPort = 17080;
inline constexpr int httpsPort = 17443;
inline constexpr int controlPort = 17081;
// Its API and update origin; the exit lookup is on 127.0.0.2 at the same port.
inline constexpr std::string_view httpsOrigin = "https://127.0.0.1:17443";

// Whether an origin ends in ":port".
constexpr bool endsWithPort(std::string_view origin, int port) {
    for (; port > 0; port /= 10, origin.remove_suffix(1)) {
        if (origin.empty() || origin.back() != '0' + port % 10) {
            return false;
        }
    }
    return origin.ends_with(':');
}
static_assert(endsWithPort(httpsOrigin, httpsPort));
} // namespace demo

// Defined in app_addresses.cpp, the one file a local-demo build compiles
// differently, so that everything else is the same in both builds.
// Host of the service's web site and API; always bypassed by the proxy.
extern const std::string_view webDomain;
// Origin of the service's web site and API ("https://" + webDomain).
extern const std::string_view webOrigin;
// Outside address-lookup service, queried through the local proxy.
extern const std::string_view exitLookupUrl;

} // namespace korvane::config
