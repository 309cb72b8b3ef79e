#pragma once
// The connect dashboard's presenters: the compact shell's home page, the
// dashboard column both shells show, and the uptime's own ticking text.

#include "app/data/models.h"
#include "app/ui/components/membership_view.h"
#include "app/ui/presenter/scoped_presenter.h"

#include <QDateTime>
#include <QList>
#include <QTimer>

#include <functional>
#include <optional>

namespace korvane {

// The hero under the power button.
class HeroState {
    Q_GADGET
    QML_VALUE_TYPE(heroState)
    Q_PROPERTY(int status MEMBER status)
    Q_PROPERTY(QString powerLabel MEMBER powerLabel)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(bool titleConnected MEMBER titleConnected)
    Q_PROPERTY(QString detailKind MEMBER detailKind)
    Q_PROPERTY(QString detail MEMBER detail)
    Q_PROPERTY(QString detailKey MEMBER detailKey)
    Q_PROPERTY(QString ip MEMBER ip)
    Q_PROPERTY(QString flag MEMBER flag)
    Q_PROPERTY(QDateTime since MEMBER since)
    Q_PROPERTY(bool showUptime MEMBER showUptime)
    Q_PROPERTY(bool canNewIp MEMBER canNewIp)
    Q_PROPERTY(QString newIpTooltip MEMBER newIpTooltip)
    Q_PROPERTY(bool showPills MEMBER showPills)
    Q_PROPERTY(QString dnsPill MEMBER dnsPill)
    Q_PROPERTY(QString proxyPill MEMBER proxyPill)
public:
    // The shown ConnectionStatus, by its position.
    int status = 0;
    QString powerLabel{};
    QString title{};
    bool titleConnected = false;
    // "text", "error" (in red) or "ip" (flag, address, uptime, New IP).
    QString detailKind{};
    QString detail{};
    QString detailKey{};
    QString ip{};
    // A lower-case country code or "globe".
    QString flag{};
    QDateTime since{};
    bool showUptime = false;
    bool canNewIp = false;
    QString newIpTooltip{};
    bool showPills = false;
    QString dnsPill{};
    QString proxyPill{};
};

class LocationCardState {
    Q_GADGET
    QML_VALUE_TYPE(locationCardState)
    Q_PROPERTY(QString eyebrow MEMBER eyebrow)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(QString tile MEMBER tile)
    Q_PROPERTY(QString trailing MEMBER trailing)
    Q_PROPERTY(QString changeText MEMBER changeText)
    Q_PROPERTY(bool tappable MEMBER tappable)
public:
    QString eyebrow{};
    QString title{};
    QString subtitle{};
    // "srv" (the server icon), "globe", or a country code for its flag.
    QString tile{};
    // "lock" or "change".
    QString trailing{};
    QString changeText{};
    bool tappable = false;
};

// One half of the stats card.
class StatState {
    Q_GADGET
    QML_VALUE_TYPE(statState)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString value MEMBER value)
    Q_PROPERTY(QString valueSuffix MEMBER valueSuffix)
    Q_PROPERTY(QString detail MEMBER detail)
    Q_PROPERTY(double progress MEMBER progress)
    Q_PROPERTY(bool opensSettings MEMBER opensSettings)
public:
    // Translated and upper-cased.
    QString label{};
    QString value{};
    // The smaller, muted " / quota" after the value.
    QString valueSuffix{};
    QString detail{};
    // The share left for a progress bar; negative shows none.
    double progress = -1;
    // A chevron, and a tap opens the settings.
    bool opensSettings = false;
};

// The status the dashboard shows for a membership: the connection's own when
// it belongs to that membership or failed, otherwise disconnected.
[[nodiscard]] ConnectionStatus shownStatus(const ProxyConnection& connection, const QString& membershipId);

class DashboardPresenter : public korvane::ScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(korvane::HeroState hero READ hero NOTIFY changed)
    Q_PROPERTY(korvane::LocationCardState location READ location NOTIFY changed)
    Q_PROPERTY(QString lockNote READ lockNote NOTIFY changed)
    Q_PROPERTY(QList<korvane::StatState> stats READ stats NOTIFY changed)
    Q_PROPERTY(QString teamLine READ teamLine NOTIFY changed)
    Q_PROPERTY(korvane::MembershipView membership READ membership NOTIFY changed)
    Q_PROPERTY(QString manageUrl READ manageUrl NOTIFY changed)
public:
    // What the power button does in the state last built.
    enum class PowerAction { connect, disconnect, openLocation };

    explicit DashboardPresenter(QObject* parent = nullptr);

    [[nodiscard]] bool visible() const { return visible_; }
    [[nodiscard]] const HeroState& hero() const { return hero_; }
    [[nodiscard]] const LocationCardState& location() const { return location_; }
    // Empty unless the plan's location is locked (Non-Geo).
    [[nodiscard]] const QString& lockNote() const { return lockNote_; }
    [[nodiscard]] const QList<StatState>& stats() const { return stats_; }
    // Empty for a personal workspace or none.
    [[nodiscard]] const QString& teamLine() const { return teamLine_; }
    [[nodiscard]] const MembershipView& membership() const { return membership_; }
    [[nodiscard]] const QString& manageUrl() const { return manageUrl_; }
    [[nodiscard]] ConnectionStatus shownStatus() const { return shown_; }
    [[nodiscard]] PowerAction powerAction() const { return power_; }

    // The word "Change" fits beside the location card's chevron.
    Q_INVOKABLE bool changeFits(double windowWidth) const { return windowWidth >= 340; }
    // The two stats stand side by side rather than stacked.
    Q_INVOKABLE bool statsSideBySide(double cardWidth) const { return cardWidth >= 300; }

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void newIp();
    Q_INVOKABLE void tapLocation();
    Q_INVOKABLE void tapStat(int index);

signals:
    void openLocation();
    void openSettings();

private:
    void rebuild() override;

    bool visible_ = false;
    ConnectionStatus shown_ = ConnectionStatus::disconnected;
    PowerAction power_ = PowerAction::connect;
    HeroState hero_;
    LocationCardState location_;
    QString lockNote_;
    QList<StatState> stats_;
    QString teamLine_;
    MembershipView membership_;
    QString manageUrl_;
};

class HomeScreenPresenter : public korvane::ScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    // The background is tinted as connected.
    Q_PROPERTY(bool connectedTint READ connectedTint NOTIFY changed)
    Q_PROPERTY(bool canSwitchPlan READ canSwitchPlan NOTIFY changed)
    Q_PROPERTY(korvane::MembershipView membership READ membership NOTIFY changed)
    Q_PROPERTY(QString eyebrow READ eyebrow NOTIFY changed)
    Q_PROPERTY(QString switchLabel READ switchLabel NOTIFY changed)
    Q_PROPERTY(QString settingsTooltip READ settingsTooltip NOTIFY changed)
public:
    explicit HomeScreenPresenter(QObject* parent = nullptr);

    [[nodiscard]] bool visible() const { return visible_; }
    [[nodiscard]] bool connectedTint() const { return tint_; }
    [[nodiscard]] bool canSwitchPlan() const { return canSwitch_; }
    [[nodiscard]] const MembershipView& membership() const { return membership_; }
    [[nodiscard]] QString eyebrow() const;
    // The switcher's accessible label; empty when it cannot be tapped.
    [[nodiscard]] QString switchLabel() const;
    [[nodiscard]] QString settingsTooltip() const;

    // The power button's size for a body of this size.
    Q_INVOKABLE double heroSize(double width, double height) const;

private:
    void rebuild() override;

    bool visible_ = false;
    bool tint_ = false;
    bool canSwitch_ = false;
    MembershipView membership_;
};

// The connected time as "· 00:12:34", ticking once a second while `ticking`
// (its window is shown): a hidden window wakes for nothing.
class UptimePresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QDateTime since READ since WRITE setSince NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool ticking READ ticking WRITE setTicking NOTIFY tickingChanged)
public:
    using Clock = std::function<QDateTime()>;

    explicit UptimePresenter(QObject* parent = nullptr);

    void setClock(Clock clock) { clock_ = std::move(clock); }
    [[nodiscard]] const QDateTime& since() const { return since_; }
    void setSince(const QDateTime& since);
    // A connected time later than now counts as zero.
    [[nodiscard]] QString text() const;
    [[nodiscard]] bool ticking() const { return timer_.isActive(); }
    // Starting again announces the text at once: it may be stale.
    void setTicking(bool ticking);

signals:
    void changed();
    void tickingChanged();

private:
    QDateTime since_{};
    Clock clock_;
    QTimer timer_;
};

} // namespace korvane
