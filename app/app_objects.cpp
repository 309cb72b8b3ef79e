/*
 * Wires the store, API client and proxy engine together from one configuration, handing the extra
 * certificate authorities to the exit lookup as loaded certificates.
 */
#include "app/app_objects.h"

#include <QSslCertificate>
#include <QUrl>

#include <chrono>

namespace korvane {

// Members are built in declaration order, so the store exists before the API client and engine
// receive it, and is destroyed after both.
AppObjects::AppObjects(const AppConfig& config, HttpApiOptions options)
    : appConfig(config),
      api(config, store, std::move(options)),
      engine(ProxyEngine::forPlatform(store, exitLookup(config))) {}

ExitLookup AppObjects::exitLookup(const AppConfig& config) {
    ExitLookup result{QUrl(config.exitLookupUrl), {}};
    for (const auto& file : config.extraCaFiles) {
        // fromPath() gives a list, so a PEM file with several certificates adds them all, and an
        // unreadable one adds none.
        result.extraCaCertificates.append(QSslCertificate::fromPath(file));
    }
    return result;
}

HttpApiOptions AppObjects::defaultApiOptions() {
    using namespace std::chrono_literals;
    HttpApiOptions options;
    options.limits.connect = 12s;
    return options;
}

} // namespace korvane
