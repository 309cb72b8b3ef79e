#pragma once
// The built-in addresses as plain text, for code that has no Qt (the proxy's
// rules); app_config.h makes the app's configuration from them.

#include <string_view>

namespace korvane::config {

// The stand-in service's fixed loopback ports in a local-demo build.
namespace demo {
inline constexpr int httpPort = 47080;
inline constexpr int httpsPort = 47443;
inline constexpr int controlPort = 47081;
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
