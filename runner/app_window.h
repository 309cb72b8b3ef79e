#pragma once
// The runner's main window: the engine's view of the app, the runner's end
// of the desktop channel, and the notification-area icon with its menu.

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "platform/activation_endpoint.h"
#include "runner/main_window.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <filesystem>
#include <memory>
#include <vector>

namespace korvane::runner {

inline constexpr const char* windowClass = "KorvaneProxyAppWindow";
inline constexpr const char* activationMessage = "io.korvane.desktop.activate";

// "Korvane - " and the status, cut to 127 UTF-16 units (126 when the 127th
// would split a surrogate pair).
[[nodiscard]] QString trayTooltip(const QString& status);

// The engine's two plug-ins, the secure store first.
void registerNativePlugins(engine::Engine& engine);

class AppWindow final : public MainWindow {
    Q_OBJECT
public:
    // Activation is heard in each of the folders (those where the session
    // lock is held).
    explicit AppWindow(const engine::EngineProject& project,
                       const std::vector<std::filesystem::path>& activationFolders = {});
    ~AppWindow() override;

    void restoreAndActivate();
    // The end of the login session: "shutdown" (or the answer of the one a
    // quit already sent), then the end, whatever it answers; before the app
    // listens, sent again once it first speaks.
    void endSession();

    // A tray host holds the icon now: one that starts after Korvane counts,
    // and one that has gone does not.
    [[nodiscard]] bool trayIconAdded() const;
    // Seen from tests.
    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    [[nodiscard]] QMenu* trayMenu() const { return menu_.get(); }
    [[nodiscard]] engine::Engine* engine() const { return view_ ? view_->engine() : nullptr; }

protected:
    bool createContent() override;
    void releaseContent() override;
    bool event(QEvent* event) override;

private:
    void addTrayIcon();
    void buildTrayMenu();
    void toggleConnection();
    void quit();
    void sendShutdown();
    void shutdownAnswered(const engine::MethodReply& reply);
    void handleDesktopMethodCall(const engine::MethodCall& call, const engine::MethodResult& result);

    bool canConnect_ = false;
    bool connected_ = false;
    // A "shutdown" waits for its answer.
    bool quitInProgress_ = false;
    bool sessionEnding_ = false;
    // The session ends but the app did not listen yet, or refused while
    // preparing an update: "shutdown" goes again when it next speaks.
    bool shutdownOwed_ = false;
    QString status_ = QStringLiteral("Starting");
    const engine::EngineProject project_;
    std::unique_ptr<engine::ViewController> view_;
    std::unique_ptr<engine::MethodChannel> channel_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::vector<std::unique_ptr<platform::ActivationEndpoint>> activation_;
};

} // namespace korvane::runner
