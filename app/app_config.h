#pragma once
// Built-in configuration values of the app: the addresses it talks to and the
// extra certificate authorities it trusts. The product build has exactly one
// set; a local-demo build (CMake option KORVANE_LOCAL_DEMO) bakes in the
// stand-in service's fixed loopback addresses and the test authority instead.

#include <QString>
#include <QStringList>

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
// The update origin is a build setting (KORVANE_UPDATE_ORIGIN); see AppConfig.
#endif

} // namespace korvane::config

namespace korvane {

// The addresses one composition uses. The composition root passes
// builtIn() along; tests make their own value pointing at a stand-in.
struct AppConfig {
    QString webOrigin;     // service web site and API, no trailing "/"
    QString exitLookupUrl; // ends in "/json"
    QString updateOrigin;
    // PEM files of authorities trusted beside the system's; empty in the product.
    QStringList extraCaFiles;

    [[nodiscard]] static AppConfig builtIn();
};

} // namespace korvane
