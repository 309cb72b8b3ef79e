#pragma once
// What the update views read from the update coordinator and what they ask
// of it. The coordinator answers it; tests give a fake one, so that the
// panels' rules are tried in every phase without a feed or an installer.

#include "app/update/update_models.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>
#include <string>

namespace korvane {

class UpdateControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual UpdatePhase phase() const = 0;
    [[nodiscard]] virtual const std::optional<Release>& candidate() const = 0;
    // The translated status line of the phase.
    [[nodiscard]] virtual QString status() const = 0;
    // The download's fraction, 0 to 1.
    [[nodiscard]] virtual double progress() const = 0;
    // An update operation runs.
    [[nodiscard]] virtual bool running() const = 0;
    [[nodiscard]] virtual const UpdateCapabilities& capabilities() const = 0;
    [[nodiscard]] virtual const InstalledIdentity& identity() const = 0;
    [[nodiscard]] virtual bool automaticInstallEnabled() const noexcept = 0;
    // When the feed was last read successfully.
    [[nodiscard]] virtual std::optional<QDateTime> lastCheck() const noexcept = 0;
    // The feed's minimum while the installed version is below it.
    [[nodiscard]] virtual std::optional<std::string> requiredVersion() const noexcept = 0;
    [[nodiscard]] virtual bool canDownload() const = 0;
    [[nodiscard]] virtual bool canInstall() const = 0;

    // A manual check.
    virtual QCoro::Task<> manualCheck() = 0;
    virtual QCoro::Task<> download() = 0;
    // A manual install.
    virtual QCoro::Task<> manualInstall() = 0;
    virtual void cancelDownload() = 0;
    // The required-update panel's one button.
    virtual QCoro::Task<> updateNow() = 0;
    virtual QCoro::Task<> setAutomaticInstall(bool enabled) = 0;

signals:
    void changed();
};

} // namespace korvane
