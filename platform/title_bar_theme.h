#pragma once
// The title bar's dark or light look from the user's app theme setting
// ("AppsUseLightTheme" in the registry stand-in), published on the window
// as the desktop's theme-variant hint, and applied again when it changes.

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <optional>

namespace korvane::platform {

// Dark when the value is 0, light otherwise; none when it cannot be read.
[[nodiscard]] std::optional<bool> appsUseDarkTheme();

// Sets the window's "_GTK_THEME_VARIANT" to "dark" or "light" (X11 only;
// elsewhere nothing).
void applyTitleBarTheme(QWindow& window);

// Applies the theme to a window now and after every change of the value.
class TitleBarThemeWatcher final : public QObject {
    Q_OBJECT
public:
    explicit TitleBarThemeWatcher(QWindow& window, QObject* parent = nullptr);

private:
    void watch();

    QPointer<QWindow> window_;
    QFileSystemWatcher watcher_;
};

} // namespace korvane::platform
