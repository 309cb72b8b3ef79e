// Links the Korvane QML module's static plugin into whoever calls
// importKorvaneModule() (the app, the render harness).
#include "app/ui/plugin/import_plugin.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(KorvanePlugin)

namespace korvane {

void importKorvaneModule() {}

} // namespace korvane
