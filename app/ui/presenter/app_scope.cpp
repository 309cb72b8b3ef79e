/*
 * Ties each QML engine to its AppScope through PerEngine, which create() consults when QML first
 * needs the singleton.
 */
#include "app/ui/presenter/app_scope.h"

#include "app/ui/presenter/per_engine.h"

namespace korvane {

AppScope::AppScope(AppController& controller, QObject* parent) : QObject(parent), controller_(controller) {}

void AppScope::provide(QQmlEngine& engine, AppScope& scope) {
    PerEngine<AppScope>::provide(engine, scope);
}

AppScope* AppScope::providedFor(const QQmlEngine* engine) {
    return PerEngine<AppScope>::find(engine);
}

AppScope* AppScope::create(QQmlEngine* engine, QJSEngine*) {
    // A missing scope is logged and then passed on as null, which asSingleton() returns without
    // setting any ownership.
    AppScope* const scope = providedFor(engine);
    if (scope == nullptr) {
        qCritical("AppScope: no controller was provided for this QML engine (AppScope::provide)");
    }
    return PerEngine<AppScope>::asSingleton(scope);
}

} // namespace korvane
