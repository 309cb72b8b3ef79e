#pragma once
// The app's lifecycle as one window sees it. A desktop Qt reports only
// Active and Inactive for the application, so a hidden or minimised window
// counts as hidden whatever the application's state.

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace korvane {

enum class AppLifecycleState {
    resumed,  // shown and receiving input
    inactive, // shown, another program has the input
    hidden,   // hidden or minimised
};

[[nodiscard]] AppLifecycleState appLifecycleState(Qt::ApplicationState application, QWindow::Visibility window);

// Follows the application's state and one window's visibility; a window
// that is not set, or has gone, counts as hidden.
class AppLifecycleWatch final : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycleWatch(QObject* parent = nullptr);

    void setWindow(QWindow* window);
    [[nodiscard]] AppLifecycleState state() const { return state_; }

signals:
    // Only on a change.
    void stateChanged(AppLifecycleState state);

private:
    void update();

    QPointer<QWindow> window_;
    QMetaObject::Connection visibility_;
    QMetaObject::Connection destroyed_;
    AppLifecycleState state_ = AppLifecycleState::hidden;
};

} // namespace korvane
