#pragma once
// The long-lived objects that one composition of the app makes once, in
// this order: its configuration, the store, the service API client over it,
// the proxy engine.
// The root view makes them from the built-in configuration; tests from one
// aimed at the stand-in service.

#include "app/app_config.h"
#include "app/data/http_api.h"
#include "app/data/store.h"
#include "app/proxy/exit_check.h"
#include "app/proxy/proxy_engine.h"

#include <memory>

namespace korvane {

struct AppObjects {
    explicit AppObjects(const AppConfig& config, HttpApiOptions options = defaultApiOptions());

    // The exit-address lookup of a configuration, its extra authorities trusted.
    [[nodiscard]] static ExitLookup exitLookup(const AppConfig& config);
    // The service API's limits in the product: 12 s to connect.
    [[nodiscard]] static HttpApiOptions defaultApiOptions();

    const AppConfig appConfig;
    PersistentStore store;
    HttpKorvaneApi api;
    std::unique_ptr<ProxyEngine> engine;
};

} // namespace korvane
