#pragma once
// The base of a screen's presenter: once QML has set its properties (or a
// C++ owner attaches it) it follows the controller of its required `app`
// scope, the AppScope singleton in QML, and rebuilds on every change.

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
    // Attaches to the scope's controller, unless already attached.
    void componentComplete() override;
    // Follows this controller from now on and rebuilds; for owners that are
    // not built by QML, and for tests.
    void attach(AppController& controller);
    // Bound to a controller that is still there.
    [[nodiscard]] bool attached() const { return !controller_.isNull(); }

signals:
    void changed();

protected:
    // Only while attached().
    [[nodiscard]] AppController& controller() const;
    // Runs on attaching to a controller, before the first rebuild.
    virtual void begin() {}
    // Re-reads the controller and recomputes every exposed value.
    virtual void rebuild() {}
    // Rebuilds and tells the view; nothing before attaching.
    void refresh();

    // Runs a task that nobody awaits; its failure is logged without detail,
    // since a screen's message comes from the controller's state or its own.
    static void start(QCoro::Task<> task);

private:
    QPointer<AppScope> app_;
    QPointer<AppController> controller_;
};

// Runs a presenter's task that nobody awaits to its end. Its failure is
// already the controller's (or the update coordinator's) state, which the
// view shows; here it is only logged, under `category`.
void runUnawaited(QCoro::Task<> task, QMessageLogger::CategoryFunction category);

} // namespace korvane
