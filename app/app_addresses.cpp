/*
 * Fixes the web host, the web origin and the exit lookup address in one of two sets chosen at
 * compile time, each guarded by a static_assert on how its parts fit together.
 */
#include "app/app_addresses.h"

namespace korvane::config {

#ifdef KORVANE_LOCAL_DEMO
const std::string_view webDomain = "127.0.0.1";
const std::string_view webOrigin = demo::httpsOrigin;
// Not bypassed by the local proxy: the check goes through the gateway.
constexpr std::string_view demoExitLookupUrl = "https://127.0.0.2:17443/json";
static_assert(demo::endsWithPort(demoExitLookupUrl.substr(0, demoExitLookupUrl.size() - 5), demo::httpsPort));
const std::string_view exitLookupUrl = demoExitLookupUrl;
#else
constexpr std::string_view productDomain = "korvane.io";
constexpr std::string_view productOrigin = "https://korvane.io";
static_assert(productOrigin.substr(8) == productDomain, "webOrigin must be https:// + webDomain");

const std::string_view webDomain = productDomain;
const std::string_view webOrigin = productOrigin;
const std::string_view exitLookupUrl = "https://ipinfo.io/json";
#endif

} // namespace korvane::config
