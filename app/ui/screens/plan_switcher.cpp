#include "app/ui/screens/plan_switcher.h"

#include "app/ui/components/navigator.h"

#include <QQmlEngine>

namespace korvane {

PlanSwitcher::PlanSwitcher(QQmlEngine& engine, QObject* parent) : QObject(parent), engine_(engine) {}

int PlanSwitcher::show() {
    if (!sheet_) {
        // Made once and kept: the navigator holds only a pointer to it.
        sheet_ =
            new QQmlComponent(&engine_, QUrl(QStringLiteral("qrc:/korvane/Korvane/ui/screens/PlanSheet.qml")), this);
    }
    auto* navigator = engine_.singletonInstance<Navigator*>(qmlTypeId("Korvane", 1, 0, "Navigator"));
    return navigator != nullptr ? navigator->openSheet(sheet_) : 0;
}

} // namespace korvane
