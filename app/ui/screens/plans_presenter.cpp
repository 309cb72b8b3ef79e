/*
 * Turns the controller's memberships into the groups and cards of the plan list, and sends the
 * user's choices back to the controller. rebuild() leads from state to view: it sorts the plans
 * with groupPlans(), wraps them in views and announces the groups only when they differ from those
 * shown. Actions do not edit the views; they go to the controller or change expanded_ and
 * highlightActive_, which rebuild() reads. reload() and choose() are coroutines that check after
 * their wait whether the presenter still exists.
 */
#include "app/ui/screens/plans_presenter.h"

#include "app/i18n/i18n.h"
#include "app/state/app_controller.h"
#include "app/ui/presenter/view_text.h"

#include <algorithm>

namespace korvane {

namespace {

// usable() is asked first, so it outranks the status; whatever is neither usable nor suspended
// counts as expired.
void sortInto(PlanGroup& group, const Membership& plan) {
    if (plan.usable()) {
        group.usable.push_back(plan);
    } else if (plan.status() == MembershipStatus::suspended) {
        group.suspended.push_back(plan);
    } else {
        group.expired.push_back(plan);
    }
}

QList<PlanCard> cardsOf(const std::vector<Membership>& plans, const std::optional<QString>& selectedId) {
    QList<PlanCard> cards;
    cards.reserve(static_cast<qsizetype>(plans.size()));
    for (const auto& plan : plans) {
        cards.append(PlanCard(plan, selectedId && plan.id() == *selectedId));
    }
    return cards;
}

} // namespace

// With workspace groups on, groups follow the order of workspaces, and a workspace without plans
// still gets one. Usable and suspended plans keep the order they came in.
std::vector<PlanGroup> groupPlans(const std::vector<Membership>& plans, const std::vector<Workspace>& workspaces,
                                  bool workspaceGroups) {
    std::vector<PlanGroup> groups;
    if (!workspaceGroups) {
        groups.push_back(
            PlanGroup{.id = QStringLiteral("all"), .name = {}, .usable = {}, .suspended = {}, .expired = {}});
        for (const auto& plan : plans) {
            sortInto(groups.back(), plan);
        }
    } else {
        // Plans without a workspace belong to the personal one. When no workspace is personal they
        // would match nothing in the loop below, so they get a group of their own, placed first.
        const bool anyPersonal =
            std::any_of(workspaces.begin(), workspaces.end(), [](const Workspace& w) { return w.personal(); });
        const bool anyWithout =
            std::any_of(plans.begin(), plans.end(), [](const Membership& m) { return !m.workspace(); });
        if (!anyPersonal && anyWithout) {
            groups.push_back(PlanGroup{.id = QStringLiteral("legacy-personal"),
                                       .name = korvane::tr(QStringLiteral("Personal")),
                                       .usable = {},
                                       .suspended = {},
                                       .expired = {}});
            for (const auto& plan : plans) {
                if (!plan.workspace()) {
                    sortInto(groups.back(), plan);
                }
            }
        }
        for (const auto& workspace : workspaces) {
            groups.push_back(
                PlanGroup{.id = workspace.id(),
                          .name = workspace.personal() ? korvane::tr(QStringLiteral("Personal")) : workspace.name(),
                          .usable = {},
                          .suspended = {},
                          .expired = {}});
            for (const auto& plan : plans) {
                const auto& owner = plan.workspace();
                if (owner ? owner->id() == workspace.id() : workspace.personal()) {
                    sortInto(groups.back(), plan);
                }
            }
        }
    }
    for (auto& group : groups) {
        // Latest expiry first; the stable sort leaves plans with equal dates in their given order.
        std::stable_sort(group.expired.begin(), group.expired.end(),
                         [](const Membership& a, const Membership& b) { return a.expiresAt() > b.expiresAt(); });
    }
    return groups;
}

PlanCard::PlanCard(const Membership& membership, bool selected)
    : id_(membership.id()),
      membership_(MembershipView::from(membership)),
      manageUrl_(membership.manageUrl()),
      usable_(membership.usable()),
      selected_(selected) {}

// Only usable plans count for empty_: a group with two expired plans and no usable one is still
// marked empty, as workspaceNote when grouped and as emptyState otherwise.
PlanGroupView::PlanGroupView(const PlanGroup& group, bool grouped, const std::optional<QString>& selectedId,
                             bool expiredOpen)
    : id_(group.id),
      name_(group.name),
      showHeading_(grouped),
      empty_(!group.usable.empty() ? Empty::none
             : grouped             ? Empty::workspaceNote
                                   : Empty::emptyState),
      usable_(cardsOf(group.usable, selectedId)),
      suspended_(cardsOf(group.suspended, selectedId)),
      expired_(cardsOf(group.expired, selectedId)),
      expiredOpen_(expiredOpen) {}

PlansPresenter::PlansPresenter(QObject* parent) : ScopedPresenter(parent) {}

void PlansPresenter::setHighlightActive(bool highlight) {
    if (highlight == highlightActive_) {
        return;
    }
    highlightActive_ = highlight;
    if (attached()) {
        refresh();
    } else {
        emit changed();
    }
}

QString PlansPresenter::description() const {
    return grouped_ ? korvane::tr(QStringLiteral("Your plans, across every workspace. Choose one to connect."))
                    : korvane::tr(QStringLiteral(
                          "Pick the membership this device should connect with. You can switch any time."));
}

void PlansPresenter::rebuild() {
    const AppController& c = controller();
    const auto& memberships = c.memberships();
    // An error wins over a list loaded earlier; neither an error nor a list means still loading.
    content_ = c.membershipsError() ? Content::error : memberships ? Content::list : Content::loading;
    errorText_ = c.membershipsError().value_or(QString());
    grouped_ = c.hasWorkspaceGroups();

    const auto planGroups =
        groupPlans(memberships ? *memberships : std::vector<Membership>{}, c.workspaces(), grouped_);
    const std::optional<QString> selectedId = highlightActive_ ? c.activeMembershipId() : std::nullopt;
    QSet<QString> shown;
    QList<PlanGroupView> groups;
    for (const auto& group : planGroups) {
        shown.insert(group.id);
        groups.append(PlanGroupView(group, grouped_, selectedId, expanded_.contains(group.id)));
    }
    // A group that goes away and comes back starts collapsed again.
    expanded_.intersect(shown);
    // The text form stands in for a comparison of the views: equal text means no signal, so the
    // list is not renewed for nothing. It has to be taken before groups is moved.
    QString fingerprint = valueText(QVariant::fromValue(groups));
    if (fingerprint != groupsShown_) {
        groups_ = std::move(groups);
        groupsShown_ = std::move(fingerprint);
        emit groupsChanged();
    }
}

void PlansPresenter::pullToRefresh() {
    start(reload());
}

void PlansPresenter::retry() {
    if (attached()) {
        // The lambda captures nothing and takes the controller as a parameter: captures would live
        // in the lambda object, which is gone after this statement while the coroutine may still
        // run.
        start(
            [](AppController& controller) -> QCoro::Task<> { co_await controller.reloadMemberships(); }(controller()));
    }
}

// The open state is kept by group id in expanded_, since rebuild() makes new views each time.
void PlansPresenter::toggleExpired(const QString& groupId) {
    if (expanded_.contains(groupId)) {
        expanded_.remove(groupId);
    } else {
        expanded_.insert(groupId);
    }
    refresh();
}

void PlansPresenter::select(const QString& membershipId) {
    start(choose(membershipId));
}

QCoro::Task<> PlansPresenter::reload() {
    if (!attached() || refreshing_) {
        co_return;
    }
    AppController* const c = &controller();
    const QPointer<PlansPresenter> self(this);
    // Set before the wait, so a second pull during the reload returns at once.
    refreshing_ = true;
    emit changed();
    // Whatever is thrown ends here, so that refreshing_ is reset below and later pulls are not
    // blocked.
    try {
        co_await c->reloadMemberships();
    } catch (...) {
        // A failed load shows as the list's error state.
    }
    if (self) {
        refreshing_ = false;
        emit changed();
    }
}

// Taken by value, because select() only has a reference that may be gone after the wait.
QCoro::Task<> PlansPresenter::choose(QString membershipId) {
    if (!attached()) {
        co_return;
    }
    AppController* const c = &controller();
    const QPointer<PlansPresenter> self(this);
    const QPointer<AppController> owner(c);
    co_await c->selectMembership(membershipId);
    AppController* const live = owner.data();
    // The signal means the plan really is active. If A is picked and then B, and B is active when
    // the wait for A ends, A sends no signal.
    if (self && live != nullptr && live->activeMembershipId() == membershipId) {
        emit chosen(membershipId);
    }
}

} // namespace korvane
