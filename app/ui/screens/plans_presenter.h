#pragma once
// The plans list shown as the plans page, the wide shell's Plans section and
// the plan switcher: memberships grouped by workspace, the expired sections'
// open state, pull to refresh and the selection of a plan.

#include "app/data/models.h"
#include "app/ui/components/membership_view.h"
#include "app/ui/presenter/scoped_presenter.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace korvane {

// The memberships of one heading, split by status: usable and suspended in
// the loaded order, expired ones latest expiry first.
struct PlanGroup {
    QString id;
    QString name;
    std::vector<Membership> usable;
    std::vector<Membership> suspended;
    std::vector<Membership> expired;
};

// Without workspace groups, one group "all" holds every plan. With them,
// plans without a workspace come first as "legacy-personal" when no loaded
// workspace is personal (else they join the personal one), then one group
// per workspace in the given order, empty ones included; a plan of a
// workspace that was not loaded is in no group.
[[nodiscard]] std::vector<PlanGroup> groupPlans(const std::vector<Membership>& plans,
                                                const std::vector<Workspace>& workspaces, bool workspaceGroups);

// One membership card as the list shows it.
class PlanCard {
    Q_GADGET
    QML_VALUE_TYPE(planCard)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(korvane::MembershipView membership READ membership CONSTANT)
    Q_PROPERTY(QString manageUrl READ manageUrl CONSTANT)
    Q_PROPERTY(bool usable READ usable CONSTANT)
    Q_PROPERTY(bool selected READ selected CONSTANT)
public:
    PlanCard() = default;
    PlanCard(const Membership& membership, bool selected);

    [[nodiscard]] const QString& id() const { return id_; }
    [[nodiscard]] const MembershipView& membership() const { return membership_; }
    [[nodiscard]] const QString& manageUrl() const { return manageUrl_; }
    [[nodiscard]] bool usable() const { return usable_; }
    [[nodiscard]] bool selected() const { return selected_; }

private:
    QString id_;
    MembershipView membership_;
    QString manageUrl_;
    bool usable_ = false;
    bool selected_ = false;
};

// One group as the list shows it.
class PlanGroupView {
    Q_GADGET
    QML_VALUE_TYPE(planGroupView)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool showHeading READ showHeading CONSTANT)
    Q_PROPERTY(Empty empty READ empty CONSTANT)
    Q_PROPERTY(bool workspaceNote READ workspaceNote CONSTANT)
    Q_PROPERTY(bool emptyState READ emptyState CONSTANT)
    Q_PROPERTY(QList<korvane::PlanCard> usable READ usable CONSTANT)
    Q_PROPERTY(QList<korvane::PlanCard> suspended READ suspended CONSTANT)
    Q_PROPERTY(QList<korvane::PlanCard> expired READ expired CONSTANT)
    Q_PROPERTY(bool expiredOpen READ expiredOpen CONSTANT)
public:
    // What stands in for the usable plans when there are none.
    enum class Empty { none, workspaceNote, emptyState };
    Q_ENUM(Empty)

    PlanGroupView() = default;
    PlanGroupView(const PlanGroup& group, bool grouped, const std::optional<QString>& selectedId, bool expiredOpen);

    [[nodiscard]] const QString& id() const { return id_; }
    [[nodiscard]] const QString& name() const { return name_; }
    [[nodiscard]] bool showHeading() const { return showHeading_; }
    [[nodiscard]] Empty empty() const { return empty_; }
    [[nodiscard]] bool workspaceNote() const { return empty_ == Empty::workspaceNote; }
    [[nodiscard]] bool emptyState() const { return empty_ == Empty::emptyState; }
    [[nodiscard]] const QList<PlanCard>& usable() const { return usable_; }
    [[nodiscard]] const QList<PlanCard>& suspended() const { return suspended_; }
    [[nodiscard]] const QList<PlanCard>& expired() const { return expired_; }
    [[nodiscard]] bool expiredOpen() const { return expiredOpen_; }

private:
    QString id_;
    QString name_;
    bool showHeading_ = false;
    Empty empty_ = Empty::none;
    QList<PlanCard> usable_;
    QList<PlanCard> suspended_;
    QList<PlanCard> expired_;
    bool expiredOpen_ = false;
};

class PlansPresenter : public korvane::ScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool highlightActive READ highlightActive WRITE setHighlightActive NOTIFY changed)
    Q_PROPERTY(Content content READ content NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool grouped READ grouped NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QList<korvane::PlanGroupView> groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)

public:
    // The list's three states, in the order they are tested.
    enum class Content { error, loading, list };
    Q_ENUM(Content)

    explicit PlansPresenter(QObject* parent = nullptr);

    [[nodiscard]] bool highlightActive() const { return highlightActive_; }
    void setHighlightActive(bool highlight);
    [[nodiscard]] Content content() const { return content_; }
    [[nodiscard]] bool failed() const { return content_ == Content::error; }
    [[nodiscard]] bool loading() const { return content_ == Content::loading; }
    [[nodiscard]] bool loaded() const { return content_ == Content::list; }
    [[nodiscard]] const QString& errorText() const { return errorText_; }
    [[nodiscard]] bool grouped() const { return grouped_; }
    [[nodiscard]] QString description() const;
    [[nodiscard]] const QList<PlanGroupView>& groups() const { return groups_; }
    [[nodiscard]] bool refreshing() const { return refreshing_; }

    // Pull to refresh: `refreshing` holds until the reload has completed.
    Q_INVOKABLE void pullToRefresh();
    // "Try again" after a failed load.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleExpired(const QString& groupId);
    Q_INVOKABLE void select(const QString& membershipId);

    // Makes the membership active; `chosen` follows only when it took effect.
    QCoro::Task<> choose(QString membershipId);
    QCoro::Task<> reload();

signals:
    // Only when what the groups show has changed, so the cards are not
    // rebuilt on every controller notification.
    void groupsChanged();
    void chosen(const QString& membershipId);

protected:
    void rebuild() override;

    bool highlightActive_ = false;
    Content content_ = Content::loading;
    QString errorText_;
    bool grouped_ = false;
    QList<PlanGroupView> groups_;
    QString groupsShown_;
    QSet<QString> expanded_;
    bool refreshing_ = false;
};

} // namespace korvane
