#pragma once
// The base of a screen's presenter: once QML has set its properties it finds
// the controller of the nearest AppScope above it and follows its changes.

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace korvane {

class AppController;

class ScopedPresenter : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
public:
    explicit ScopedPresenter(QObject* parent = nullptr);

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
    AppController* controller_ = nullptr;
};

} // namespace korvane
