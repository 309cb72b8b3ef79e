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

#ifdef KORVANE_LOCAL_DEMO
inline constexpr std::string_view webDomain = "127.0.0.1";
inline constexpr std::string_view webOrigin = "https://127.0.0.1:47443";
inline constexpr std::string_view exitLookupUrl = "https://127.0.0.1:47443/json";
inline constexpr std::string_view updateOrigin = "https://127.0.0.1:47443";
#else
// Host of the service's web site and API; always bypassed by the proxy.
inline constexpr std::string_view webDomain = "korvane.io";
// Origin of the service's web site and API ("https://" + webDomain).
inline constexpr std::string_view webOrigin = "https://korvane.io";
// Outside address-lookup service, queried through the local proxy.
inline constexpr std::string_view exitLookupUrl = "https://ipinfo.io/json";
// Where the signed release feed and the packages lie.
inline constexpr std::string_view updateOrigin = "https://updates.korvane.io";
#endif

} // namespace korvane::config
