#include "app/app_config.h"

namespace korvane {

namespace config {
#ifndef KORVANE_LOCAL_DEMO
static_assert(webOrigin.substr(8) == webDomain, "webOrigin must be https:// + webDomain");
#endif
} // namespace config

namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace

AppConfig AppConfig::builtIn() {
    AppConfig config{text(config::webOrigin), text(config::exitLookupUrl), text(config::updateOrigin), {}};
#ifdef KORVANE_LOCAL_DEMO
    config.extraCaFiles = QStringList{QStringLiteral(KORVANE_LOCAL_DEMO_CA)};
#endif
    return config;
}

} // namespace korvane
