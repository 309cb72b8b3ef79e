#pragma once
// The base of a screen's presenter: once QML has set its properties it
// attaches to the controller of its required `app` scope (the AppScope
// singleton in QML) and follows its changes.

#include "app/ui/presenter/app_scope.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace korvane {

class AppController;

class ScopedPresenter : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_PROPERTY(korvane::AppScope* app READ app WRITE setApp REQUIRED FINAL)
public:
    explicit ScopedPresenter(QObject* parent = nullptr);

    [[nodiscard]] AppScope* app() const { return app_.data(); }
    // Before componentComplete(); later changes are not followed.
    void setApp(AppScope* app) { app_ = app; }

    void classBegin() override {}
    // Attaches to the controller and builds; C++ owners call it after setting inputs.
    void componentComplete() override;

    [[nodiscard]] bool attached() const { return controller_ != nullptr; }

signals:
    void changed();

protected:
    [[nodiscard]] AppController& controller() const { return *controller_; }
    // Runs once, when attached, before the first rebuild.
    virtual void start() {}
    // Re-reads the controller and recomputes every exposed value.
    virtual void rebuild() {}
    // Rebuilds and tells the view; nothing before attaching.
    void refresh();

private:
    QPointer<AppScope> app_;
    AppController* controller_ = nullptr;
};

// Runs a presenter's task that nobody awaits to its end. Its failure is
// already the controller's (or the update coordinator's) state, which the
// view shows; here it is only logged, under `category`.
void runUnawaited(QCoro::Task<> task, QMessageLogger::CategoryFunction category);

} // namespace korvane
