#pragma once
// The update client's three views: the settings entry "App updates", the
// dialog's panel and the panel shown while an update is required. Each rule
// is a function of the coordinator's state, so the panels keep nothing of
// their own and the tests walk every phase over a fake coordinator.

#include "app/ui/presenter/app_scope.h"
#include "app/ui/update/update_scope.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

namespace korvane {

class AppController;

// A package size in MB (1,048,576 bytes) with exactly one decimal: "50.0 MB".
[[nodiscard]] QString megabytesText(std::int64_t bytes);
// A time in local time, to the second: "2026-12-16 13:05:09".
[[nodiscard]] QString checkedTimeText(const QDateTime& time);

struct UpdatePanelView {
    Q_GADGET
    QML_VALUE_TYPE(updatePanelView)
    Q_PROPERTY(QString installedLine MEMBER installedLine CONSTANT)
    Q_PROPERTY(QString statusLine MEMBER statusLine CONSTANT)
    Q_PROPERTY(QString lastChecked MEMBER lastChecked CONSTANT)
    Q_PROPERTY(bool hasCandidate MEMBER hasCandidate CONSTANT)
    Q_PROPERTY(QString versionLine MEMBER versionLine CONSTANT)
    Q_PROPERTY(QString sizeLine MEMBER sizeLine CONSTANT)
    Q_PROPERTY(QString notes MEMBER notes CONSTANT)
    Q_PROPERTY(bool progressShown MEMBER progressShown CONSTANT)
    Q_PROPERTY(bool progressIndeterminate MEMBER progressIndeterminate CONSTANT)
    Q_PROPERTY(double progress MEMBER progress CONSTANT)
    Q_PROPERTY(bool notice MEMBER notice CONSTANT)
    Q_PROPERTY(bool download MEMBER download CONSTANT)
    Q_PROPERTY(QString installLabel MEMBER installLabel CONSTANT)
    Q_PROPERTY(bool cancel MEMBER cancel CONSTANT)
    Q_PROPERTY(bool check MEMBER check CONSTANT)
    Q_PROPERTY(bool checkEnabled MEMBER checkEnabled CONSTANT)
    Q_PROPERTY(bool closeEnabled MEMBER closeEnabled CONSTANT)
    Q_PROPERTY(QString closeLabel MEMBER closeLabel CONSTANT)
public:
    // Empty without a coordinator.
    QString installedLine;
    QString statusLine;
    // Empty before the first successful check.
    QString lastChecked;
    bool hasCandidate = false;
    QString versionLine;
    QString sizeLine;
    QString notes;
    bool progressShown = false;
    bool progressIndeterminate = false;
    double progress = 0;
    // "Korvane will disconnect before opening the installer…"
    bool notice = false;
    bool download = false;
    // Empty: no install button.
    QString installLabel;
    bool cancel = false;
    bool check = false;
    bool checkEnabled = false;
    // The header's close icon and the last button.
    bool closeEnabled = true;
    QString closeLabel;
};

// `connected`: the connection is connected or connecting.
[[nodiscard]] UpdatePanelView updatePanelView(const UpdateControl* control,
                                              const std::optional<QString>& unavailableMessage, bool connected);

struct RequiredUpdateView {
    Q_GADGET
    QML_VALUE_TYPE(requiredUpdateView)
    Q_PROPERTY(QString installedVersion MEMBER installedVersion CONSTANT)
    Q_PROPERTY(QString requiredVersion MEMBER requiredVersion CONSTANT)
    Q_PROPERTY(bool statusShown MEMBER statusShown CONSTANT)
    Q_PROPERTY(bool progressShown MEMBER progressShown CONSTANT)
    Q_PROPERTY(bool progressIndeterminate MEMBER progressIndeterminate CONSTANT)
    Q_PROPERTY(double progress MEMBER progress CONSTANT)
    Q_PROPERTY(QString statusLine MEMBER statusLine CONSTANT)
    Q_PROPERTY(bool updateEnabled MEMBER updateEnabled CONSTANT)
public:
    QString installedVersion;
    QString requiredVersion;
    bool statusShown = false;
    bool progressShown = false;
    bool progressIndeterminate = false;
    double progress = 0;
    QString statusLine;
    bool updateEnabled = false;
};

[[nodiscard]] RequiredUpdateView requiredUpdateView(const UpdateControl* control);

struct AppUpdatesEntryView {
    Q_GADGET
    QML_VALUE_TYPE(appUpdatesEntryView)
    Q_PROPERTY(QString versionLine MEMBER versionLine CONSTANT)
    Q_PROPERTY(bool switchShown MEMBER switchShown CONSTANT)
    Q_PROPERTY(bool automaticInstall MEMBER automaticInstall CONSTANT)
public:
    // Empty without a coordinator.
    QString versionLine;
    bool switchShown = false;
    bool automaticInstall = false;
};

[[nodiscard]] AppUpdatesEntryView appUpdatesEntryView(const UpdateControl* control);

// The dialog's panel; follows the controller's connection too.
class UpdatePanelPresenter : public korvane::UpdateScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(korvane::AppScope* app READ app WRITE setApp REQUIRED FINAL)
    Q_PROPERTY(korvane::UpdatePanelView view READ view NOTIFY changed)
public:
    using UpdateScopedPresenter::UpdateScopedPresenter;

    [[nodiscard]] AppScope* app() const { return app_.data(); }
    void setApp(AppScope* app) { app_ = app; }

    void componentComplete() override;
    // For tests: the controller whose connection counts.
    void attachController(AppController* controller);

    [[nodiscard]] const UpdatePanelView& view() const { return view_; }

    Q_INVOKABLE void download();
    Q_INVOKABLE void install();
    Q_INVOKABLE void cancelDownload();
    Q_INVOKABLE void check();
    Q_INVOKABLE void close();

protected:
    void rebuild() override;

private:
    QPointer<AppScope> app_;
    QPointer<AppController> controller_;
    UpdatePanelView view_;
};

class RequiredUpdatePresenter : public korvane::UpdateScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(korvane::RequiredUpdateView view READ view NOTIFY changed)
public:
    using UpdateScopedPresenter::UpdateScopedPresenter;

    [[nodiscard]] const RequiredUpdateView& view() const { return view_; }
    Q_INVOKABLE void updateNow();

protected:
    void rebuild() override;

private:
    RequiredUpdateView view_;
};

class AppUpdatesEntryPresenter : public korvane::UpdateScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(korvane::AppUpdatesEntryView view READ view NOTIFY changed)
public:
    using UpdateScopedPresenter::UpdateScopedPresenter;

    [[nodiscard]] const AppUpdatesEntryView& view() const { return view_; }
    Q_INVOKABLE void setAutomaticInstall(bool enabled);
    // Opens the update dialog; the check starts there.
    Q_INVOKABLE void showDialog();

protected:
    void rebuild() override;

private:
    AppUpdatesEntryView view_;
};

} // namespace korvane
