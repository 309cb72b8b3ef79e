/*
 * Turns the state of the controller and the window into the values that the screen gate and the
 * wide shell bind to. Each presenter's rebuild() reads the controller afresh and overwrites cached
 * fields, which getters such as poolLabel() and connectTitle() then read. The window width comes
 * from the view: it is an input of the gate, while in the wide shell it affects just values
 * computed on read. The current section belongs to the wide presenter and is left alone by
 * rebuild().
 */
#include "app/ui/shell/shell_presenters.h"

#include "app/data/format.h"
#include "app/i18n/i18n.h"
#include "app/state/app_controller.h"
#include "app/theme/tokens.h"
#include "app/ui/snack_bars.h"
#include "app/ui/widgets/icons.h"

#include <QMetaObject>

namespace korvane {

void AppRootPresenter::setWindowWidth(qreal width) {
    // The comparison is relative, so a nonzero width always differs from the initial 0 and the
    // first real size gets through.
    if (qFuzzyCompare(width, windowWidth_)) {
        return;
    }
    windowWidth_ = width;
    // The width's size class is an input of chooseGate(), so an attached presenter must run again,
    // not just announce the new width.
    if (attached()) {
        refresh();
    } else {
        emit changed();
    }
}

void AppRootPresenter::rebuild() {
    // Before the view has its size the width class is unknown: choosing now
    // would cross-fade from a guess.
    if (windowWidth_ <= 0) {
        return;
    }
    gate_ = chooseGate(gateInputs(controller(), layoutx::sizeClass(windowWidth_)));
    if (memory_.choose(gate_)) {
        // After this turn: the new screen is in place, and a presenter that is
        // gone by then closes nothing.
        QMetaObject::invokeMethod(this, &AppRootPresenter::returnToFirstPage, Qt::QueuedConnection);
    }
}

WideShellPresenter::WideShellPresenter(QObject* parent) : ScopedPresenter(parent) {
    // usageText_ is translated once in rebuild() and then stored, so a language change has to
    // refresh, not merely signal.
    QObject::connect(&I18n::changes(), &LanguageChanges::changed, this, &WideShellPresenter::refresh);
}

void WideShellPresenter::setWindowWidth(qreal width) {
    if (qFuzzyCompare(width, windowWidth_)) {
        return;
    }
    windowWidth_ = width;
    // No refresh here: sidebar() and navigationWidth() compute from windowWidth_ on read, and
    // rebuild() fills nothing from the width.
    emit changed();
}

void WideShellPresenter::go(int section) {
    // The range check relies on connect being the first enumerator and settings the last; a
    // section added outside that span would be ignored.
    if (section < static_cast<int>(Section::connect) || section > static_cast<int>(Section::settings)) {
        return;
    }
    if (static_cast<int>(section_) == section) {
        return;
    }
    section_ = static_cast<Section>(section);
    emit changed();
}

QList<NavEntry> WideShellPresenter::nav() {
    return {
        NavEntry(Section::connect, iconName(KvIcons::power), korvane::tr(QStringLiteral("Connect"))),
        NavEntry(Section::plans, iconName(KvIcons::layers), korvane::tr(QStringLiteral("Plans"))),
        NavEntry(Section::settings, iconName(KvIcons::settings), korvane::tr(QStringLiteral("Settings"))),
    };
}

QString WideShellPresenter::connectTitle() const {
    return teamWorkspace_ ? QString() : korvane::tr(QStringLiteral("Connect"));
}

QString WideShellPresenter::poolLabel() const {
    // "ISP" reads the same in every language.
    return isp_ ? QStringLiteral("ISP") : korvane::tr(QStringLiteral("Residential"));
}

int WideShellPresenter::poolTone() const {
    return static_cast<int>(isp_ ? KvTone::neutral : KvTone::info);
}

qreal WideShellPresenter::sidePanelWidth(qreal bodyWidth) {
    return wideshell::sidePanelWidth(bodyWidth).value_or(0);
}

QString WideShellPresenter::pickTitle() const {
    if (!attached()) {
        return {};
    }
    const AppController& c = controller();
    const Membership* active = c.activeMembership();
    // Asked at call time, so the text does not depend on a rebuild having run since the pick.
    return active != nullptr ? describeTarget(c.currentTarget(*active)).title : QString();
}

void WideShellPresenter::showPickSnackBar(QQuickItem* over) const {
    SnackBarHost* host = SnackBarHost::of(this);
    if (host == nullptr) {
        return;
    }
    host->hideCurrent();
    host->showConfirmation(pickTitle(), 1600, over);
}

void WideShellPresenter::rebuild() {
    const AppController& c = controller();
    const Membership* active = c.activeMembership();
    hasMembership_ = active != nullptr;
    // An empty view replaces the old one, so nothing of a former membership lingers.
    membership_ = active != nullptr ? MembershipView::from(*active) : MembershipView{};
    canSwitch_ = c.canSwitchMembership();
    isp_ = active != nullptr && active->isp() != nullptr;
    teamWorkspace_ = active != nullptr && active->workspace() && !active->workspace()->personal();
    // The connection may belong to another membership than the shown one, hence the id comparison.
    connectedHere_ = active != nullptr && c.connection().status() == ConnectionStatus::connected &&
                     c.connection().membershipId() == active->id();
    // Cleared first because not every branch sets them: an ISP membership has a text but no bar,
    // and without a membership there is neither.
    usageText_.clear();
    usageBar_ = false;
    usageShare_ = 0;
    if (active != nullptr) {
        if (const ResidentialMembership* residential = active->residential()) {
            if (const auto left = trafficLeft(*residential)) {
                usageBar_ = true;
                usageShare_ = left->share;
                usageText_ = korvane::trf(QStringLiteral("{left} left of {total}"),
                                          {{QStringLiteral("left"), formatBytes(left->bytesLeft)},
                                           {QStringLiteral("total"), formatBytes(left->quota, 0)}});
            } else {
                usageText_ = korvane::tr(QStringLiteral("Traffic usage not available yet"));
            }
        } else if (const IspMembership* ispPlan = active->isp()) {
            usageText_ = korvane::trf(QStringLiteral("{n} ISP proxies · unlimited"),
                                      {{QStringLiteral("n"), QString::number(ispPlan->proxyCount())}});
        }
    }
    status_ = statusChip(c.connection());
    avatarLetter_ = avatarLetter(c.session());
    userName_ = accountName(c.session());
    userEmail_ = c.session() ? c.session()->user().email() : QString();
}

} // namespace korvane
