#pragma once
// Built-in configuration values of the app: the addresses it talks to.

#include <string_view>

namespace korvane::config {

// Host of the service's web site and API; always bypassed by the proxy.
inline constexpr std::string_view webDomain = "korvane.io";

// Origin of the service's web site and API ("https://" + webDomain).
inline constexpr std::string_view webOrigin = "https://korvane.io";

// Outside address-lookup service, queried through the local proxy.
inline constexpr std::string_view exitLookupUrl = "https://ipinfo.io/json";

} // namespace korvane::config
