#pragma once
// The update host's state, which the update dialog's view binds to: builds
// the update objects, starts the coordinator once the app's start has
// settled, runs the periodic and resume checks, answers the route of update
// requests from the connection state and tells the app when an update is
// required. It sees the app only through AppForUpdates.

#include "app/update/adapters/desktop_installer.h"
#include "app/update/app_for_updates.h"
#include "app/update/update_config.h"
#include "app/update/update_coordinator.h"
#include "app/update/update_host_state.h"
#include "app/update/update_repository.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace korvane {

class UpdateStore;

// What the host builds its objects from; tests replace parts.
struct UpdateHostSetup {
    std::function<UpdateConfig()> config = [] { return UpdateConfig::production(); };
    std::function<std::unique_ptr<UpdateAdapter>()> adapter = [] {
        return std::make_unique<DesktopInstallerAdapter>();
    };
    std::optional<std::filesystem::path> storeFile;     // none: the app's preferences file
    std::optional<std::filesystem::path> stagingFolder; // none: application support + "updates-v1"
    QStringList extraCaFiles;                           // the API client's extra authorities
    UpdateRequestLimits limits;
    UpdateTimings timings;
    std::chrono::milliseconds checkInterval{300'000};
};

class UpdateHost final : public UpdateHostState {
    Q_OBJECT
public:
    explicit UpdateHost(AppForUpdates& app, UpdateHostSetup setup = {}, QObject* parent = nullptr);
    // Await dispose() first: a request still waiting would wake on freed objects.
    ~UpdateHost() override;

    // Ends the host's work: no check or prompt from now on, and the task ends
    // once the start-up's calls to the native library and every request and
    // operation the coordinator started have ended.
    QCoro::Task<> dispose();

    // True until the update objects exist or the host has given up.
    [[nodiscard]] bool initializing() const { return initializing_; }

    [[nodiscard]] UpdateCoordinator* coordinator() const { return coordinator_.get(); }
    [[nodiscard]] UpdateControl* control() const override { return coordinator_.get(); }
    // The feed and packages, on the route that the connection gives.
    [[nodiscard]] UpdateRepository* repository() const { return repository_.get(); }
    [[nodiscard]] const std::optional<QString>& unavailableMessage() const override { return unavailableMessage_; }
    [[nodiscard]] bool dialogOpen() const override { return dialogOpen_; }
    [[nodiscard]] bool required() const override { return required_; }
    [[nodiscard]] bool blocking() const { return dialogOpen_ || required_; }
    [[nodiscard]] bool started() const { return started_; }
    [[nodiscard]] bool foreground() const { return foreground_; }

    // The route text of update requests now; throws UpdateFailure while the
    // connection has not settled or the local proxy has no port.
    [[nodiscard]] QString route() const;
    // Whether a prompt or an automatic install may start now.
    [[nodiscard]] bool canPrompt() const;

    // Inputs from the view: the app's lifecycle and whether the home page is on top.
    void setForeground(bool foreground);
    void resumed();
    void setHomeOnTop(bool onTop) override;

    void show() override;
    void close() override;

signals:
    // changed(): UpdateHostState's.
    // The installer has taken an update over; the app must now end so that
    // it can be applied.
    void handedOff();

private:
    QCoro::Task<> initialize();
    void stop();
    void initializeWhenReady();
    void appChanged();
    [[nodiscard]] QString routeText() const;
    void coordinatorChanged();

    AppForUpdates& app_;
    const UpdateHostSetup setup_;
    std::unique_ptr<UpdateAdapter> adapter_;
    std::unique_ptr<UpdateStore> store_;
    std::unique_ptr<UpdateRepository> repository_;
    std::unique_ptr<UpdateCoordinator> coordinator_;
    std::optional<QString> unavailableMessage_;
    std::optional<QString> lastRoute_;
    QTimer timer_;
    bool dialogOpen_ = false;
    bool required_ = false;
    bool foreground_ = true;
    bool homeOnTop_ = true;
    bool started_ = false;
    bool initializing_ = true;
    bool disposed_ = false;
    const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<QCoro::Task<>> initialization_;
};

} // namespace korvane
