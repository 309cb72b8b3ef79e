#pragma once
// Base of the screen presenters: reaches the app controller through its
// required `app` scope once QML has built the presenter (or at once for a
// C++ owner), and re-reads what the screen shows on every controller change.

#include "app/state/app_controller.h"
#include "app/ui/presenter/app_scope.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace korvane {

class ScreenPresenter : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_PROPERTY(korvane::AppScope* app READ app WRITE setApp REQUIRED FINAL)
public:
    explicit ScreenPresenter(QObject* parent = nullptr);

    [[nodiscard]] AppScope* app() const { return app_.data(); }
    // Before componentComplete(); later changes are not followed.
    void setApp(AppScope* app) { app_ = app; }

    // Binds to this controller and follows its changes; for owners that are
    // not built by QML, and for tests.
    void attach(AppController& controller);
    // None until bound, or once the controller is gone.
    [[nodiscard]] AppController* controller() const { return controller_.data(); }

    // The full address of a page of the service's web site ("/privacy-policy").
    Q_INVOKABLE static QString webPage(const QString& path);

    void classBegin() override {}
    void componentComplete() override;

protected:
    // Re-reads the controller; called once when bound and on every change.
    virtual void reread() = 0;

    // Every value a gadget (or a list of gadgets) shows, as text: two values
    // that give the same text show the same.
    [[nodiscard]] static QString valueText(const QVariant& value);

    // Runs a task that nobody awaits; its failure is logged without detail,
    // since a screen's message comes from its own state.
    static void start(QCoro::Task<> task);

private:
    QPointer<AppScope> app_;
    QPointer<AppController> controller_;
};

} // namespace korvane
