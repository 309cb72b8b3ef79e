#pragma once
// A private X desktop for a test: Xvfb on a display of its own, optionally
// openbox as the window manager and trayer as the notification-area host,
// and xdotool to look at and drive windows. Everything it starts ends with it.

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvane::testing {

class Desktop final {
public:
    // Starts Xvfb and waits until it accepts clients.
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    [[nodiscard]] const QString& display() const { return display_; }
    [[nodiscard]] qint64 serverProcessId() const { return xvfb_.processId(); }
    // The system environment with this display and the xcb platform.
    [[nodiscard]] QProcessEnvironment environment() const;

    // Each waits until the program has taken its role on the display.
    void startWindowManager();
    void startTrayHost();
    void stopTrayHost();
    [[nodiscard]] bool trayHostPresent() const;

    // xdotool with these arguments; its standard output.
    QString xdotool(const QStringList& arguments) const;
    // Windows whose name matches the pattern, mapped ones only when asked.
    [[nodiscard]] std::vector<QString> windows(const QString& namePattern, bool onlyVisible) const;
    [[nodiscard]] QString activeWindow() const;
    // A top-level's outer rectangle on the screen: its client area widened
    // by the frame that the window manager declares; none for no such window.
    [[nodiscard]] std::optional<QRect> outerGeometry(const QString& id) const;
    // Opens the menu of the notification-area icon of the program with this
    // window class and, once the menu is shown, chooses its first or last
    // item. The failure when there is no icon or the menu does not open.
    enum class MenuItem { first, last };
    [[nodiscard]] std::optional<QString> chooseTrayMenuItem(const QString& windowClass, MenuItem item) const;
    [[nodiscard]] std::optional<QString> chooseLastTrayMenuItem(const QString& windowClass) const {
        return chooseTrayMenuItem(windowClass, MenuItem::last);
    }

private:
    [[nodiscard]] bool rootHasProperty(const char* property) const;
    // Whether the window sits inside the running tray host's windows. An
    // icon of a host that has gone stays mapped where it was until its
    // program has made a new one for the new host, and a click on it is lost.
    [[nodiscard]] bool dockedInTrayHost(const QString& id) const;
    void start(QProcess& process, const QString& program, const QStringList& arguments) const;

    QProcess xvfb_;
    QProcess windowManager_;
    QProcess trayHost_;
    QString display_;
};

// Runs the event loop until the condition holds or the time is up.
bool eventually(const std::function<bool()>& condition, int timeoutMs = 90'000);

// ASAN_OPTIONS for a program that a test starts on a desktop. No strict
// string checks: libxkbcommon hands strndup buffers without a final NUL.
// No dynamic-TLS tracking: g++ 12's runtime can take such a block for an old
// glibc layout and crash its leak check.
inline constexpr const char* programSanitizerOptions = "detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0";

} // namespace korvane::testing
