#pragma once
// The app controller as QML's AppScope singleton: the composition root (or a
// test) provides one per QML engine before it loads views, and every
// presenter takes it as its required `app` property, so that qmllint and the
// engine check the dependency instead of a search through the view tree.

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace korvane {

class AppController;

class AppScope final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit AppScope(AppController& controller, QObject* parent = nullptr);

    // Views later built by `engine` get `scope`; it must outlive them.
    static void provide(QQmlEngine& engine, AppScope& scope);
    // What `engine` was given; none before provide().
    [[nodiscard]] static AppScope* providedFor(const QQmlEngine* engine);
    // QML's factory: the engine's scope. Without one it warns and answers
    // none, and the engine reports the singleton as unavailable.
    [[nodiscard]] static AppScope* create(QQmlEngine* engine, QJSEngine*);

    // Presenters then follow its changed() signal.
    [[nodiscard]] AppController& controller() const { return controller_; }

private:
    AppController& controller_;
};

} // namespace korvane
