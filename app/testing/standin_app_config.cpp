// Takes the place of app_config.cpp in the app library that the tests
// build: the same app, its built-in configuration aimed at the stand-in
// service whose HTTPS origin and authority the test names in
// KORVANE_TEST_STANDIN_ORIGIN and KORVANE_TEST_STANDIN_CA, and trusting the
// feed key of KORVANE_TEST_UPDATE_KEYS. The product's app library has no
// such variables.

#include "app/app_config.h"

namespace korvane {

AppConfig AppConfig::builtIn() {
    const QString origin = qEnvironmentVariable("KORVANE_TEST_STANDIN_ORIGIN");
    return AppConfig{origin, origin + QStringLiteral("/json"), origin,
                     QStringList{qEnvironmentVariable("KORVANE_TEST_STANDIN_CA")}};
}

QString AppConfig::builtInUpdateKeys() {
    return qEnvironmentVariable("KORVANE_TEST_UPDATE_KEYS");
}

} // namespace korvane
