/*
 * Turns the update coordinator's state into plain values for three views and hands the user's
 * actions back to it. Each presenter's rebuild computes its whole view afresh through one of the
 * free functions, so nothing is carried over from an earlier state. The actions test their
 * condition again and do nothing without a coordinator or scope. Some of them ask the live
 * coordinator and others the view of the last rebuild, so a state change must reach rebuild before
 * the latter follow it.
 */
#include "app/ui/update/update_panel.h"

#include "app/i18n/i18n.h"
#include "app/state/app_controller.h"

#include <cmath>

namespace korvane {

namespace {

// The keys must match the {version} and {build} placeholders of the texts this is used with.
TrValues versionAndBuild(const InstalledIdentity& identity) {
    return {{QStringLiteral("version"), QString::fromStdString(identity.version)},
            {QStringLiteral("build"), QString::number(identity.buildNumber)}};
}

bool progressPhase(UpdatePhase phase) {
    return phase == UpdatePhase::downloading || phase == UpdatePhase::verifying ||
           phase == UpdatePhase::preparingInstall;
}

} // namespace

// Rounds rather than cuts: 1,048,575 bytes is 0.999999 MB and gives "1.0 MB". QString::number
// ignores the locale, so the decimal sign is a point in every language.
QString megabytesText(std::int64_t bytes) {
    return QString::number(static_cast<double>(bytes) / 1'048'576.0, 'f', 1) + QStringLiteral(" MB");
}

QString checkedTimeText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

UpdatePanelView updatePanelView(const UpdateControl* control, const std::optional<QString>& unavailableMessage,
                                bool connected) {
    UpdatePanelView v;
    // Without a coordinator the phase counts as idle, which keeps the close button usable while
    // the rest of the view stays at its defaults.
    const UpdatePhase phase = control ? control->phase() : UpdatePhase::idle;
    v.closeEnabled = phase != UpdatePhase::preparingInstall;
    if (control == nullptr) {
        v.statusLine = unavailableMessage.value_or(korvane::tr(QStringLiteral("Update information is loading…")));
        v.closeLabel = korvane::tr(QStringLiteral("Close"));
        return v;
    }
    v.installedLine = trf(QStringLiteral("Installed: {version} ({build})"), versionAndBuild(control->identity()));
    v.statusLine = control->status();
    if (const auto checked = control->lastCheck()) {
        v.lastChecked =
            trf(QStringLiteral("Last checked: {time}"), {{QStringLiteral("time"), checkedTimeText(*checked)}});
    }
    if (const auto& candidate = control->candidate()) {
        v.hasCandidate = true;
        v.versionLine = trf(QStringLiteral("Version {version}"),
                            {{QStringLiteral("version"), QString::fromStdString(candidate->displayVersion())}});
        v.sizeLine = megabytesText(candidate->byteLength());
        v.notes = QString::fromStdString(candidate->notes());
    }
    v.progressShown = progressPhase(phase);
    // Only a download has a measurable share; verifying and preparing show a bar without a value,
    // and progress is then 0 whatever the coordinator reports.
    v.progressIndeterminate = phase != UpdatePhase::downloading;
    v.progress = v.progressIndeterminate ? 0 : std::clamp(control->progress(), 0.0, 1.0);
    const bool canInstall = control->canInstall();
    // The warning goes with the "Disconnect and restart" label below: both need a connection and a
    // package that can be installed.
    v.notice = connected && canInstall;
    v.download = control->canDownload();
    if (canInstall) {
        v.installLabel = connected ? korvane::tr(QStringLiteral("Disconnect and restart"))
                                   : korvane::tr(QStringLiteral("Restart and install"));
    }
    v.cancel = phase == UpdatePhase::downloading && control->capabilities().cancel;
    // check decides whether the button exists, checkEnabled whether it can be pressed: while a
    // check runs, the button stays visible but inactive.
    v.check = phase != UpdatePhase::ready && phase != UpdatePhase::handingOff;
    v.checkEnabled = v.check && !control->running();
    v.closeLabel = v.hasCandidate ? korvane::tr(QStringLiteral("Later")) : korvane::tr(QStringLiteral("Close"));
    return v;
}

RequiredUpdateView requiredUpdateView(const UpdateControl* control) {
    RequiredUpdateView v;
    if (control == nullptr) {
        return v;
    }
    const UpdatePhase phase = control->phase();
    v.installedVersion = QString::fromStdString(control->identity().version);
    v.requiredVersion = QString::fromStdString(control->requiredVersion().value_or(std::string()));
    v.statusShown = control->running() || phase == UpdatePhase::error || phase == UpdatePhase::unavailable;
    // Narrower than in the dialog's panel: a progress phase shows its bar only if the status is
    // shown as well.
    v.progressShown = v.statusShown && progressPhase(phase);
    v.progressIndeterminate = phase != UpdatePhase::downloading;
    v.progress = v.progressIndeterminate ? 0 : std::clamp(control->progress(), 0.0, 1.0);
    v.statusLine = control->status();
    // handingOff is excluded by name because the coordinator may report no running operation in
    // that phase.
    v.updateEnabled = !control->running() && phase != UpdatePhase::handingOff;
    return v;
}

AppUpdatesEntryView appUpdatesEntryView(const UpdateControl* control) {
    AppUpdatesEntryView v;
    if (control == nullptr) {
        return v;
    }
    v.versionLine = trf(QStringLiteral("Version {version} ({build})"), versionAndBuild(control->identity()));
    v.switchShown = control->capabilities().install;
    // Reported even where the switch is hidden, so read it together with switchShown.
    v.automaticInstall = control->automaticInstallEnabled();
    return v;
}

void UpdatePanelPresenter::componentComplete() {
    // Read once, as in ScopedPresenter::componentComplete.
    AppScope* const app = app_.data();
    attachController(app != nullptr ? &app->controller() : nullptr);
    UpdateScopedPresenter::componentComplete();
}

void UpdatePanelPresenter::attachController(AppController* controller) {
    // Drops the connections to the previous controller, so that it can't refresh this panel any
    // more and attaching the same one twice doesn't double the signal.
    if (controller_) {
        QObject::disconnect(controller_, nullptr, this, nullptr);
    }
    controller_ = controller;
    if (controller_) {
        QObject::connect(controller_, &AppController::changed, this, &UpdatePanelPresenter::refresh);
    }
    refresh();
}

void UpdatePanelPresenter::rebuild() {
    bool connected = false;
    if (const AppController* const controller = controller_.data()) {
        const auto status = controller->connection().status();
        // An attempt to connect counts as connected, so the install label and the notice already
        // speak of disconnecting.
        connected = status == ConnectionStatus::connected || status == ConnectionStatus::connecting;
    }
    const UpdateScope* const s = scope();
    view_ = updatePanelView(control(), s != nullptr ? s->unavailableMessage() : std::nullopt, connected);
}

void UpdatePanelPresenter::download() {
    // Asks the coordinator rather than the view, so a button pressed just after a state change
    // starts nothing that is no longer possible.
    if (UpdateControl* c = control(); c && c->canDownload()) {
        start(c->download());
    }
}

void UpdatePanelPresenter::install() {
    if (UpdateControl* c = control(); c && c->canInstall()) {
        start(c->manualInstall());
    }
}

void UpdatePanelPresenter::cancelDownload() {
    // Relies on the last rebuild, which combined the downloading phase with the capability to
    // cancel.
    if (UpdateControl* c = control(); c && view_.cancel) {
        c->cancelDownload();
    }
}

void UpdatePanelPresenter::check() {
    if (UpdateControl* c = control(); c && !c->running()) {
        start(c->manualCheck());
    }
}

void UpdatePanelPresenter::close() {
    // closeEnabled is false while an install is being prepared, so the request is dropped then.
    if (UpdateScope* const s = scope(); s && view_.closeEnabled) {
        s->close();
    }
}

void RequiredUpdatePresenter::rebuild() {
    view_ = requiredUpdateView(control());
}

void RequiredUpdatePresenter::updateNow() {
    if (UpdateControl* c = control(); c && view_.updateEnabled) {
        start(c->updateNow());
    }
}

void AppUpdatesEntryPresenter::rebuild() {
    view_ = appUpdatesEntryView(control());
}

void AppUpdatesEntryPresenter::setAutomaticInstall(bool enabled) {
    if (UpdateControl* c = control(); c && view_.switchShown) {
        start(c->setAutomaticInstall(enabled));
    }
}

void AppUpdatesEntryPresenter::showDialog() {
    if (UpdateScope* const s = scope()) {
        s->show();
    }
}

} // namespace korvane
