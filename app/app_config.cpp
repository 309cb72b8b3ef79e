/*
 * Turns the compile-time addresses into the QString fields of AppConfig; a local-demo build takes
 * its own update origin and adds one CA file.
 */
#include "app/app_config.h"

#include "app/update/update_build_config.h"

namespace korvane {

namespace {

QString text(std::string_view value) {
    // The size goes along because a string_view need not end in a null character.
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace

AppConfig AppConfig::builtIn() {
#ifdef KORVANE_LOCAL_DEMO
    const std::string_view updateOrigin = config::demo::httpsOrigin;
#else
    const std::string_view updateOrigin = build::updateOrigin;
#endif
    // Filled by position: the first three fields are all QStrings, so a swapped pair would still
    // compile.
    AppConfig config{text(config::webOrigin), text(config::exitLookupUrl), text(updateOrigin), {}};
#ifdef KORVANE_LOCAL_DEMO
    config.extraCaFiles = QStringList{QStringLiteral(KORVANE_LOCAL_DEMO_CA)};
#endif
    return config;
}

QString AppConfig::builtInUpdateKeys() {
    return QString::fromUtf8(build::updateKeys);
}

} // namespace korvane
