#pragma once
// Opens the plan switcher, the bottom sheet of the plans with the active one
// marked, on the app's navigator: PlanSwitcher.show() in QML.

#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace korvane {

class PlanSwitcher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PlanSwitcher(QQmlEngine& engine, QObject* parent = nullptr);
    static PlanSwitcher* create(QQmlEngine* qmlEngine, QJSEngine*) { return new PlanSwitcher(*qmlEngine); }

    // The sheet's navigator entry; 0 when it could not be opened.
    Q_INVOKABLE int show();

private:
    QQmlEngine& engine_;
    QPointer<QQmlComponent> sheet_;
};

} // namespace korvane
