#pragma once
// A coordinator and an update host of our own for the update views: their
// state set by the test, the coordinator's download and install rules as
// the real one has them, and every call recorded. Shared by the views'
// tests and korvane_render.

#include "app/ui/update/update_scope.h"
#include "app/update/update_host_state.h"

#include <QDateTime>

#include <memory>
#include <optional>
#include <string>

namespace korvane::testing {

inline Release updateRelease(const std::string& version, std::int64_t byteLength,
                             const std::string& notes = "Faster connects and a clearer update dialog.") {
    return Release(Json{{"releaseId", "r-" + version},
                        {"applicationId", "korvane_app"},
                        {"displayVersion", version},
                        {"minimumOs", "10.0.17763"},
                        {"notes", notes},
                        {"build", 7},
                        {"enabled", true},
                        {"rolloutPercentage", 100},
                        {"artifact",
                         {{"byteLength", byteLength},
                          {"sha256", std::string(64, 'a')},
                          {"format", "nupkg"},
                          {"expectedSigner", "Korvane Test Signer"},
                          {"relativePath", "packages/korvane.nupkg"}}}});
}

class FakeUpdateControl final : public UpdateControl {
public:
    FakeUpdateControl() {
        identity_ = InstalledIdentity{"korvane_app", "windows", "x64", "1.4.2", 42};
        capabilities_ = UpdateCapabilities{true, true, true, std::nullopt};
    }

    // State the test sets; notify() tells the views.
    UpdatePhase phaseValue = UpdatePhase::idle;
    std::optional<Release> candidateValue;
    std::optional<QString> message;
    double progressValue = 0;
    bool runningValue = false;
    bool staged = false;
    bool meetsMinimum = true;
    bool automatic = false;
    std::optional<QDateTime> checked;
    std::optional<std::string> required;

    // Calls the views made.
    int checks = 0;
    int downloads = 0;
    int installs = 0;
    int cancels = 0;
    int updates = 0;
    std::optional<bool> automaticSet;

    void setCapabilities(UpdateCapabilities capabilities) { capabilities_ = std::move(capabilities); }
    void notify() { emit changed(); }

    [[nodiscard]] UpdatePhase phase() const override { return phaseValue; }
    [[nodiscard]] const std::optional<Release>& candidate() const override { return candidateValue; }
    [[nodiscard]] QString status() const override {
        const auto version =
            candidateValue ? std::optional(QString::fromStdString(candidateValue->displayVersion())) : std::nullopt;
        return updateStatusLine(phaseValue, version, message, capabilities_.reason);
    }
    [[nodiscard]] double progress() const override { return progressValue; }
    [[nodiscard]] bool running() const override { return runningValue; }
    [[nodiscard]] const UpdateCapabilities& capabilities() const override { return capabilities_; }
    [[nodiscard]] const InstalledIdentity& identity() const override { return identity_; }
    [[nodiscard]] bool automaticInstallEnabled() const noexcept override { return automatic; }
    [[nodiscard]] std::optional<QDateTime> lastCheck() const noexcept override { return checked; }
    [[nodiscard]] std::optional<std::string> requiredVersion() const noexcept override { return required; }
    [[nodiscard]] bool canDownload() const override {
        return candidateValue && meetsMinimum && capabilities_.downloads && !runningValue &&
               phaseValue != UpdatePhase::ready && phaseValue != UpdatePhase::handingOff &&
               (!staged || phaseValue == UpdatePhase::error);
    }
    [[nodiscard]] bool canInstall() const override {
        return candidateValue && meetsMinimum && capabilities_.install && !runningValue &&
               (phaseValue == UpdatePhase::ready || (phaseValue == UpdatePhase::error && staged));
    }

    QCoro::Task<> manualCheck() override {
        ++checks;
        co_return;
    }
    QCoro::Task<> download() override {
        ++downloads;
        co_return;
    }
    QCoro::Task<> manualInstall() override {
        ++installs;
        co_return;
    }
    void cancelDownload() override { ++cancels; }
    QCoro::Task<> updateNow() override {
        ++updates;
        co_return;
    }
    QCoro::Task<> setAutomaticInstall(bool enabled) override {
        automaticSet = enabled;
        automatic = enabled;
        notify();
        co_return;
    }

private:
    UpdateCapabilities capabilities_;
    InstalledIdentity identity_;
};

// The host's dialog rules over a fake coordinator: a required update keeps
// the dialog, preparingInstall keeps it, every other close postpones.
class FakeUpdateHost final : public UpdateHostState {
public:
    FakeUpdateControl* controlValue = nullptr;
    std::optional<QString> unavailable;
    bool open = false;
    bool requiredValue = false;
    bool homeOnTop = true;
    int postponed = 0;

    void notify() { emit changed(); }

    [[nodiscard]] UpdateControl* control() const override { return controlValue; }
    [[nodiscard]] const std::optional<QString>& unavailableMessage() const override { return unavailable; }
    [[nodiscard]] bool dialogOpen() const override { return open; }
    [[nodiscard]] bool required() const override { return requiredValue; }
    void show() override {
        if (open || requiredValue) {
            return;
        }
        open = true;
        notify();
    }
    void close() override {
        if (requiredValue || (controlValue && controlValue->phaseValue == UpdatePhase::preparingInstall)) {
            return;
        }
        ++postponed;
        open = false;
        notify();
    }
    void setHomeOnTop(bool onTop) override { homeOnTop = onTop; }

    // An update became required: the dialog shows by itself.
    void require(const std::string& version) {
        requiredValue = true;
        if (controlValue) {
            controlValue->required = version;
        }
        notify();
    }
};

// A fake host with its coordinator and the scope views take, as one fixture.
struct UpdateWorld {
    UpdateWorld() : scope(std::make_unique<UpdateScope>(host)) {
        host.controlValue = &control;
        host.notify();
    }
    UpdateWorld(const UpdateWorld&) = delete;
    UpdateWorld& operator=(const UpdateWorld&) = delete;

    FakeUpdateControl control;
    FakeUpdateHost host;
    const std::unique_ptr<UpdateScope> scope;
};

} // namespace korvane::testing
