/*
 * Turns the controller's state into the texts, icon names and flags the dashboard shows, and turns
 * taps back into controller calls or navigation signals. Each rebuild reads the active membership,
 * its target and the connection, passes them through stateless helpers and stores the results.
 * Taps then act on those stored results rather than on fresh controller state, so a tap follows
 * what was last built. The uptime runs apart from this on its own timer, so a passing second does
 * not rebuild the dashboard.
 */
#include "app/ui/screens/home_screen.h"

#include "app/data/format.h"
#include "app/i18n/i18n.h"
#include "app/state/app_controller.h"

#include <algorithm>

namespace korvane {
namespace {

// The country a target exits in: an ISP address's or a residential target's.
std::optional<QString> targetCountry(const std::optional<Target>& target) {
    if (!target) {
        return std::nullopt;
    }
    if (const auto* isp = target->isp()) {
        return isp->ip().country();
    }
    // A residential target may have no country; it then falls through to the empty result, which
    // callers show as a globe.
    if (const auto* residential = target->residential(); residential != nullptr && residential->country()) {
        return residential->country()->code();
    }
    return std::nullopt;
}

// Fills only the fields that suit the shown status and leaves the rest at their defaults, so the
// hero of a failed connection has no pills and no address.
HeroState heroFor(ConnectionStatus shown, const ProxyConnection& connection, bool noTarget,
                  const std::optional<QString>& country, bool restoreFailed, bool residential) {
    HeroState hero;
    hero.status = static_cast<int>(shown);
    // After a failed restore the button disconnects, which retries the restore.
    const bool disconnects =
        restoreFailed || shown == ConnectionStatus::connected || shown == ConnectionStatus::connecting;
    hero.powerLabel = disconnects ? tr(QStringLiteral("Disconnect")) : tr(QStringLiteral("Connect"));
    // Shared by the disconnected state and by a connection that has no exit address yet.
    const auto idle = [&] {
        hero.detailKind = QStringLiteral("text");
        hero.detail = noTarget ? tr(QStringLiteral("Pick an IP to get started"))
                               : tr(QStringLiteral("Tap to route this device through Korvane"));
        // The key changes whenever the kind of detail does: "dtrue" without a target, "dfalse"
        // with one, "c" while connecting, "e" on error, and "ip" plus the address once that is
        // known.
        hero.detailKey = noTarget ? QStringLiteral("dtrue") : QStringLiteral("dfalse");
    };
    switch (shown) {
    case ConnectionStatus::disconnected:
        hero.title = tr(QStringLiteral("Not connected"));
        idle();
        break;
    case ConnectionStatus::connecting:
        hero.title = tr(QStringLiteral("Connecting…"));
        hero.detailKind = QStringLiteral("text");
        hero.detail = tr(QStringLiteral("Securing your route through Korvane"));
        hero.detailKey = QStringLiteral("c");
        break;
    case ConnectionStatus::connected:
        hero.title = tr(QStringLiteral("Connected"));
        hero.titleConnected = true;
        if (connection.exitIp()) {
            hero.detailKind = QStringLiteral("ip");
            hero.ip = *connection.exitIp();
            // Including the address gives a new exit IP a new key, even though the status stays
            // connected.
            hero.detailKey = QStringLiteral("ip") + hero.ip;
            hero.flag = country.value_or(QStringLiteral("globe"));
            hero.since = connection.since().value_or(QDateTime());
            // The time may be missing even when the address is known. The flag then hides the
            // uptime, so the invalid date above is not shown as a time.
            hero.showUptime = connection.since().has_value();
            // ISP plans keep their address, so a new one is offered for residential plans alone.
            hero.canNewIp = residential;
            hero.newIpTooltip = tr(QStringLiteral("New IP"));
        } else {
            idle();
        }
        hero.showPills = true;
        hero.dnsPill = tr(QStringLiteral("DNS via Korvane"));
        hero.proxyPill = tr(QStringLiteral("System proxy"));
        break;
    case ConnectionStatus::error:
        hero.title = tr(QStringLiteral("Connection failed"));
        hero.detailKind = QStringLiteral("error");
        hero.detail = connection.message().value_or(QString());
        hero.detailKey = QStringLiteral("e");
        break;
    }
    return hero;
}

LocationCardState cardFor(const Membership& membership, const std::optional<Target>& target) {
    LocationCardState card;
    const auto* residential = membership.residential();
    const auto* isp = membership.isp();
    const bool nonGeo = residential != nullptr && residential->pool() == ResidentialPool::nonGeo;
    const auto* residentialTarget = target ? target->residential() : nullptr;
    // The order of the cases matters. A Non-Geo plan comes first because its location is random
    // whatever the target says; the ISP case needs a missing target, and the country case needs
    // one with a country. Everything else gets the general description.
    if (nonGeo) {
        card.title = tr(QStringLiteral("Random location"));
        card.subtitle = tr(QStringLiteral("Worldwide · Non-Geo plan"));
    } else if (isp != nullptr && !target) {
        card.title = tr(QStringLiteral("Choose an IP"));
        card.subtitle = trf(QStringLiteral("{n} ISP proxies on this plan"),
                            {{QStringLiteral("n"), QString::number(isp->proxyCount())}});
    } else if (residential != nullptr && residential->pool() == ResidentialPool::country &&
               residentialTarget != nullptr && residentialTarget->country()) {
        card.title = tr(residentialTarget->country()->name());
        card.subtitle = tr(QStringLiteral("Country-level · Country Geo plan"));
    } else {
        const auto described = describeTarget(target);
        card.title = described.title;
        card.subtitle = described.subtitle;
    }
    // Follows the title: a server icon while an ISP address is still to be chosen, then the
    // target's country, then the globe.
    card.tile =
        isp != nullptr && !target ? QStringLiteral("srv") : targetCountry(target).value_or(QStringLiteral("globe"));
    card.eyebrow = isp != nullptr ? tr(QStringLiteral("ISP PROXY")) : tr(QStringLiteral("LOCATION"));
    card.trailing = nonGeo ? QStringLiteral("lock") : QStringLiteral("change");
    card.changeText = tr(QStringLiteral("Change"));
    card.tappable = !nonGeo;
    return card;
}

QList<StatState> statsFor(const Membership& membership, const ProxySettings& settings) {
    StatState first;
    StatState second;
    // Translates first and upper-cases afterwards, because the translation is looked up by the
    // text as written here.
    const auto label = [](const QString& text) { return tr(text).toUpper(); };
    if (const auto* residential = membership.residential()) {
        first.label = label(QStringLiteral("Traffic left"));
        if (const auto left = trafficLeft(*residential)) {
            first.value = formatBytes(left->bytesLeft);
            first.valueSuffix = QStringLiteral(" / ") + formatBytes(left->quota, 0);
            // Set only when the usage is known. Otherwise progress keeps its default of -1, and no
            // bar is drawn.
            first.progress = left->share;
        } else {
            first.value = QStringLiteral("—");
            first.detail = tr(QStringLiteral("Usage not available yet"));
        }
        second.label = label(QStringLiteral("Session"));
        // Only this half opens the settings, as the session mode is chosen there; the ISP plan
        // below has no such choice.
        second.opensSettings = true;
        if (settings.sessionMode() == SessionMode::sticky) {
            second.value = formatDuration(settings.ttlSeconds());
            second.detail = tr(QStringLiteral("Sticky IP"));
        } else {
            second.value = tr(QStringLiteral("Rotating"));
            second.detail = tr(QStringLiteral("New IP per request"));
        }
    } else {
        first.label = label(QStringLiteral("Bandwidth"));
        first.value = tr(QStringLiteral("Unlimited"));
        first.detail = tr(QStringLiteral("No traffic cap"));
        second.label = QStringLiteral("IP");
        second.value = tr(QStringLiteral("Sticky"));
        second.detail = tr(QStringLiteral("Same City and ASN"));
    }
    return {first, second};
}

} // namespace

// ---------------------------------------------------------------- dashboard

ConnectionStatus shownStatus(const ProxyConnection& connection, const QString& membershipId) {
    // A connection made for "t1" reads as disconnected while "t2" is active, but an error shows
    // for either of them.
    return connection.membershipId() == membershipId || connection.status() == ConnectionStatus::error
               ? connection.status()
               : ConnectionStatus::disconnected;
}

DashboardPresenter::DashboardPresenter(QObject* parent) : ScopedPresenter(parent) {}

void DashboardPresenter::rebuild() {
    auto& c = controller();
    const Membership* membership = c.activeMembership();
    // Without a membership the other fields keep their previous values, so visible_ is what tells
    // whether they may be used.
    visible_ = membership != nullptr;
    if (membership == nullptr) {
        return;
    }
    membership_ = MembershipView::from(*membership);
    manageUrl_ = membership->manageUrl();
    const auto target = c.currentTarget(*membership);
    const auto& connection = c.connection();
    // Computed before the hero and the power action, which both depend on it.
    shown_ = korvane::shownStatus(connection, membership->id());
    const bool residential = membership->residential() != nullptr;
    const bool locked = residential && membership->residential()->pool() == ResidentialPool::nonGeo;

    std::optional<QString> country = targetCountry(target);
    // Once connected, the country the traffic really leaves from replaces the one that was asked
    // for.
    if (shown_ == ConnectionStatus::connected && connection.exitCountry()) {
        country = connection.exitCountry();
    }
    hero_ = heroFor(shown_, connection, !target, country, c.networkRestoreFailed(), residential);

    // Must stay the same condition as the one that picks the "Disconnect" label in heroFor, or the
    // button would do something other than it says. A failed restore comes first and wins even
    // when there is no target.
    if (c.networkRestoreFailed() || shown_ == ConnectionStatus::connected || shown_ == ConnectionStatus::connecting) {
        power_ = PowerAction::disconnect;
    } else if (!target) {
        // With nothing to connect to, the button leads to the location choice, though its label
        // still reads "Connect".
        power_ = PowerAction::openLocation;
    } else {
        power_ = PowerAction::connect;
    }

    location_ = cardFor(*membership, target);
    lockNote_ = locked ? poolLimitNote(ResidentialPool::nonGeo).value_or(QString()) : QString();
    stats_ = statsFor(*membership, c.settings());
    const auto& workspace = membership->workspace();
    // A missing workspace and a personal one both give an empty line.
    teamLine_ = workspace && !workspace->personal() ? trf(QStringLiteral("Traffic uses {team}’s plan and wallet."),
                                                          {{QStringLiteral("team"), workspace->name()}})
                                                    : QString();
}

void DashboardPresenter::toggle() {
    // Before the first build, or without a membership, power_ holds no meaningful choice, so the
    // tap is ignored.
    if (!attached() || !visible_) {
        return;
    }
    switch (power_) {
    case PowerAction::disconnect:
        start(controller().disconnect());
        break;
    case PowerAction::openLocation:
        emit openLocation();
        break;
    case PowerAction::connect:
        start(controller().connect());
        break;
    }
}

void DashboardPresenter::newIp() {
    // The flag is set only for a residential plan that is connected with a known exit address, so
    // in other states the call does nothing.
    if (attached() && hero_.canNewIp) {
        start(controller().newIp());
    }
}

void DashboardPresenter::tapLocation() {
    if (visible_ && location_.tappable) {
        emit openLocation();
    }
}

void DashboardPresenter::tapStat(int index) {
    // The index comes from the view, and the list is empty until the first build, so the range is
    // checked before the element is read.
    if (index >= 0 && index < stats_.size() && stats_[index].opensSettings) {
        emit openSettings();
    }
}

// ---------------------------------------------------------------- home screen

HomeScreenPresenter::HomeScreenPresenter(QObject* parent) : ScopedPresenter(parent) {}

void HomeScreenPresenter::rebuild() {
    auto& c = controller();
    const Membership* membership = c.activeMembership();
    visible_ = membership != nullptr;
    if (membership != nullptr) {
        membership_ = MembershipView::from(*membership);
    }
    // The connection must belong to this membership: one that is up for another plan leaves the
    // background plain.
    tint_ = membership != nullptr && c.connection().status() == ConnectionStatus::connected &&
            c.connection().membershipId() == membership->id();
    canSwitch_ = c.canSwitchMembership();
}

QString HomeScreenPresenter::eyebrow() const {
    return korvane::tr(QStringLiteral("MEMBERSHIP"));
}

QString HomeScreenPresenter::switchLabel() const {
    return canSwitch_ ? korvane::tr(QStringLiteral("Switch membership")) : QString();
}

QString HomeScreenPresenter::settingsTooltip() const {
    return korvane::tr(QStringLiteral("Settings"));
}

double HomeScreenPresenter::heroSize(double width, double height) const {
    // About a third of the width, kept between 96 and 144, then capped by the height. A width of
    // 390 gives 132.6 on a tall body but 100 when the height is under 560; a width of 250 would
    // give 85 and is raised to 96.
    const double w = std::clamp(0.34 * width, 96.0, 144.0);
    const double cap = height >= 560 ? 144.0 : 100.0;
    return std::min(w, cap);
}

// ---------------------------------------------------------------- uptime

UptimePresenter::UptimePresenter(QObject* parent) : QObject(parent), clock_(&QDateTime::currentDateTime) {
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, this, &UptimePresenter::changed);
    // Ticks from construction on, until setTicking(false) stops it.
    timer_.start();
}

void UptimePresenter::setTicking(bool ticking) {
    // The timer itself is the state, so there is no separate flag to keep in step, and repeating a
    // value neither restarts the second nor sends a signal.
    if (ticking == timer_.isActive()) {
        return;
    }
    if (ticking) {
        timer_.start();
        emit changed();
    } else {
        // No text change is announced here: the last text simply stays until ticking resumes.
        timer_.stop();
    }
    emit tickingChanged();
}

void UptimePresenter::setSince(const QDateTime& since) {
    // Setting an equal time sends nothing, so a rebuild that passes the same start does not
    // refresh the text.
    if (since != since_) {
        since_ = since;
        emit changed();
    }
}

QString UptimePresenter::text() const {
    // The time is worked out from the clock on every read rather than counted in ticks, so late or
    // skipped ticks add no error. An unset start gives zero.
    const qint64 elapsed = since_.isValid() ? std::max<qint64>(0, since_.msecsTo(clock_())) : 0;
    return QStringLiteral("· ") + formatUptime(std::chrono::milliseconds(elapsed));
}

} // namespace korvane
