#pragma once
// Built-in configuration values of the app: the addresses it talks to and the
// extra certificate authorities it trusts. The product build has exactly one
// set; a local-demo build (CMake option KORVANE_LOCAL_DEMO) bakes in the
// stand-in service's fixed loopback addresses and the test authority instead.

#include "app/app_addresses.h"

#include <QString>
#include <QStringList>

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
    // The update-signing keys the update client accepts: a one-member JSON
    // object from key id to the base64 public key.
    [[nodiscard]] static QString builtInUpdateKeys();
};

} // namespace korvane
