/*
 * Reduces the application's state and one window's visibility to a single lifecycle state.
 * Application changes, visibility changes, the window's destruction and setWindow() all end in
 * update(), which works the state out afresh and signals only a difference.
 */
#include "app/ui/widgets/app_lifecycle.h"

#include <QGuiApplication>

namespace korvane {

AppLifecycleState appLifecycleState(Qt::ApplicationState application, QWindow::Visibility window) {
    if (window == QWindow::Hidden || window == QWindow::Minimized) {
        return AppLifecycleState::hidden;
    }
    if (application == Qt::ApplicationHidden || application == Qt::ApplicationSuspended) {
        return AppLifecycleState::hidden;
    }
    return application == Qt::ApplicationActive ? AppLifecycleState::resumed : AppLifecycleState::inactive;
}

AppLifecycleWatch::AppLifecycleWatch(QObject* parent) : QObject(parent) {
    // The application object must exist before a watch is made, as it is the sender here.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppLifecycleWatch::update);
}

void AppLifecycleWatch::setWindow(QWindow* window) {
    if (window == window_) {
        return;
    }
    disconnect(visibility_);
    disconnect(destroyed_);
    window_ = window;
    if (window_) {
        visibility_ = connect(window_, &QWindow::visibilityChanged, this, &AppLifecycleWatch::update);
        // The QPointer is already null when destroyed() is emitted, so update() takes the hidden
        // branch and does not touch the dying window.
        destroyed_ = connect(window_, &QObject::destroyed, this, &AppLifecycleWatch::update);
    }
    update();
}

void AppLifecycleWatch::update() {
    const AppLifecycleState now = window_
                                      ? appLifecycleState(QGuiApplication::applicationState(), window_->visibility())
                                      : AppLifecycleState::hidden;
    if (now == state_) {
        return;
    }
    // Stored before the signal, so a slot that calls state() reads the new value.
    state_ = now;
    emit stateChanged(now);
}

} // namespace korvane
