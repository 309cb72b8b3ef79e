/*
 * Tests the plans list in two layers. First groupPlans runs alone over a table of memberships and
 * workspaces; then a presenter is attached to a signed-in controller and read back through its
 * groups, content and signals. The presenter tests cause change by altering the fake catalog and
 * reloading, by selecting a plan, or by calling the presenter itself. Gates hold a fake answer
 * back so that a test can look at the state in between, and they must be opened before the held
 * task is awaited.
 */
#include "app/ui/screens/plans_presenter.h"

#include "app/ui/testing/screen_test_fixture.h"

#include <QTimeZone>

namespace korvane {
namespace {

using testing::plan;
using testing::spinUntil;

// The last argument marks the personal workspace. Its group is expected under the heading
// "Personal", not under its own name "Me", while T and Ops keep theirs.
const Workspace personal(QStringLiteral("w-me"), QStringLiteral("Me"), QStringLiteral("owner"), true);
const Workspace team(QStringLiteral("w-t"), QStringLiteral("T"), QStringLiteral("member"), false);
const Workspace other(QStringLiteral("w-o"), QStringLiteral("Ops"), QStringLiteral("admin"), false);

// Noon UTC on a fixed day of one month, so expiry order follows from n alone; n has to be a real
// day of January, 1 to 31.
QDateTime day(int n) {
    return QDateTime(QDate(2026, 1, n), QTime(12, 0), Qt::UTC);
}

// Reduces plans to their ids in order, so one comparison checks both which plans are in a list and
// how they are sorted.
QStringList idsOf(const std::vector<Membership>& plans) {
    QStringList ids;
    for (const auto& p : plans) {
        ids.append(p.id());
    }
    return ids;
}

// The same reduction for the cards a presenter shows.
QStringList idsOf(const QList<PlanCard>& cards) {
    QStringList ids;
    for (const auto& card : cards) {
        ids.append(card.id());
    }
    return ids;
}

// The last row traces the sorting: e1, e2 and e3 expire on days 3, 9 and 5 and must come out as
// e2, e3, e1, while a1, a2 and s1, s2 keep the order they were loaded in.
TEST(GroupPlans, FollowsWorkspacesAndStatuses) {
    struct Group {
        const char* id;
        const char* name;
        QStringList usable;
        // Defaulted, so a row that leaves out a list still checks that it is empty.
        QStringList suspended = {};
        QStringList expired = {};
    };
    struct Case {
        const char* name;
        std::vector<Membership> plans;
        std::vector<Workspace> workspaces;
        bool grouped;
        std::vector<Group> groups;
    } cases[] = {
        {"single personal workspace: one group without heading",
         {plan("a", MembershipStatus::active, personal), plan("b", MembershipStatus::expiring, personal)},
         {personal},
         false,
         {{"all", "", {"a", "b"}}}},
        {"personal before T; plans without workspace under Personal",
         {plan("t1", MembershipStatus::active, team), plan("loose"), plan("p1", MembershipStatus::active, personal)},
         {personal, team},
         true,
         {{"w-me", "Personal", {"loose", "p1"}}, {"w-t", "T", {"t1"}}}},
        {"no personal workspace: plans without one in a first legacy group",
         {plan("o1", MembershipStatus::active, other), plan("loose")},
         {other, team},
         true,
         {{"legacy-personal", "Personal", {"loose"}}, {"w-o", "Ops", {"o1"}}, {"w-t", "T", {}}}},
        {"no personal workspace and every plan in one: no legacy group",
         {plan("o1", MembershipStatus::active, other)},
         {other},
         true,
         {{"w-o", "Ops", {"o1"}}}},
        {"a plan of a workspace that was not loaded is in no group",
         {plan("t1", MembershipStatus::active, team), plan("o1", MembershipStatus::active, other)},
         {personal, team},
         true,
         {{"w-me", "Personal", {}}, {"w-t", "T", {"t1"}}}},
        {"statuses split; expired latest first; loaded order kept otherwise",
         {plan("e1", MembershipStatus::expired, std::nullopt, day(3)), plan("s1", MembershipStatus::suspended),
          plan("a1"), plan("e2", MembershipStatus::expired, std::nullopt, day(9)),
          plan("s2", MembershipStatus::suspended), plan("a2", MembershipStatus::expiring),
          plan("e3", MembershipStatus::expired, std::nullopt, day(5))},
         {},
         false,
         {{"all", "", {"a1", "a2"}, {"s1", "s2"}, {"e2", "e3", "e1"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto groups = groupPlans(c.plans, c.workspaces, c.grouped);
        // Has to stop the test on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(groups.size(), c.groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            SCOPED_TRACE(c.groups[i].id);
            EXPECT_EQ(groups[i].id, QString::fromUtf8(c.groups[i].id));
            EXPECT_EQ(groups[i].name, QString::fromUtf8(c.groups[i].name));
            EXPECT_EQ(idsOf(groups[i].usable), c.groups[i].usable);
            EXPECT_EQ(idsOf(groups[i].suspended), c.groups[i].suspended);
            EXPECT_EQ(idsOf(groups[i].expired), c.groups[i].expired);
        }
    }
}

class PlansPresenterTest : public testing::ScreenTest {
protected:
    // Starts unbound, so a test can set properties before it attaches. As a member of the derived
    // fixture it is destroyed before everything the base fixture owns.
    PlansPresenter presenter;
};

TEST_F(PlansPresenterTest, SinglePersonalWorkspaceShowsNoHeadingsAndThePlainDescription) {
    auto& c = signedIn({{plan("a", MembershipStatus::active, personal)}, {personal}});
    presenter.attach(c);
    EXPECT_EQ(presenter.content(), PlansPresenter::Content::list);
    EXPECT_FALSE(presenter.grouped());
    EXPECT_EQ(presenter.description(),
              QStringLiteral("Pick the membership this device should connect with. You can switch any time."));
    ASSERT_EQ(presenter.groups().size(), 1);
    EXPECT_FALSE(presenter.groups()[0].showHeading());
    EXPECT_EQ(presenter.groups()[0].id(), QStringLiteral("all"));
}

TEST_F(PlansPresenterTest, EmptyGroupsAndTheExpiredSectionKeepingItsOpenStatePerGroup) {
    auto& c = signedIn(
        {{plan("e1", MembershipStatus::expired, team, day(2)), plan("e2", MembershipStatus::expired, team, day(8)),
          plan("s1", MembershipStatus::suspended, personal)},
         {personal, team}});
    presenter.attach(c);
    EXPECT_TRUE(presenter.grouped());
    EXPECT_EQ(presenter.description(), QStringLiteral("Your plans, across every workspace. Choose one to connect."));
    ASSERT_EQ(presenter.groups().size(), 2);
    // A copy, because groups() returns a reference to a list that the presenter replaces when it
    // rebuilds.
    const auto mine = presenter.groups()[0];
    EXPECT_TRUE(mine.showHeading());
    // The suspended plan s1 does not count: the note depends on the usable list alone.
    EXPECT_EQ(mine.empty(), PlanGroupView::Empty::workspaceNote);
    EXPECT_EQ(idsOf(mine.suspended()), QStringList{"s1"});
    const auto shared = presenter.groups()[1];
    EXPECT_EQ(shared.empty(), PlanGroupView::Empty::workspaceNote);
    // Day 8 comes before day 2, against the loaded order.
    EXPECT_EQ(idsOf(shared.expired()), (QStringList{"e2", "e1"}));
    EXPECT_FALSE(shared.expiredOpen());

    // The open state belongs to the group's id, not to its position in the list.
    presenter.toggleExpired(QStringLiteral("w-t"));
    EXPECT_TRUE(presenter.groups()[1].expiredOpen());
    EXPECT_FALSE(presenter.groups()[0].expiredOpen());
    // A reload keeps it open while the group stays.
    ASSERT_NO_THROW(testing::waitForTask(c.reloadMemberships()));
    EXPECT_TRUE(presenter.groups()[1].expiredOpen());

    // Gone and back: collapsed again.
    api.catalog.fallback = [] {
        // Without the team workspace its group disappears, and its open state has to go with it.
        return MembershipCatalog{{plan("s1", MembershipStatus::suspended, personal)}, {personal}};
    };
    testing::waitForTask(c.reloadMemberships());
    EXPECT_EQ(presenter.groups().size(), 1);
    api.catalog.fallback = [] {
        return MembershipCatalog{{plan("e1", MembershipStatus::expired, team, day(2))}, {personal, team}};
    };
    testing::waitForTask(c.reloadMemberships());
    // The team group is back at index 1 under the same id, so a remembered id would show here as
    // an open section.
    ASSERT_EQ(presenter.groups().size(), 2);
    EXPECT_FALSE(presenter.groups()[1].expiredOpen());
}

TEST_F(PlansPresenterTest, WithoutGroupsAnEmptyListShowsTheEmptyState) {
    // No workspaces means the single group "all", and there a lack of usable plans gives the
    // general empty state instead of the workspace note.
    auto& c = signedIn({{plan("e1", MembershipStatus::expired)}, {}});
    presenter.attach(c);
    ASSERT_EQ(presenter.groups().size(), 1);
    EXPECT_EQ(presenter.groups()[0].empty(), PlanGroupView::Empty::emptyState);
}

TEST_F(PlansPresenterTest, ContentIsErrorBeforeListAndLoadingWhileNothingIsLoaded) {
    testing::Gate loading;
    api.catalog.push([] { return MembershipCatalog{{plan("a")}, {}}; }, &loading);
    auto& c = start();
    // Not signed in yet: nothing loaded.
    presenter.attach(c);
    EXPECT_EQ(presenter.content(), PlansPresenter::Content::loading);
    testing::waitForTask(store->writeSession(testing::sessionFor(QString(32, u'k'))));
    // A QCoro task runs at once up to its first suspension, so the sign-in is already under way
    // and waiting at the gate when the next line reads the content.
    auto signingIn = c.signIn(testing::sessionFor(QString(32, u'k')));
    EXPECT_EQ(presenter.content(), PlansPresenter::Content::loading);
    loading.open();
    testing::waitForTask(std::move(signingIn));
    EXPECT_EQ(presenter.content(), PlansPresenter::Content::list);

    api.catalog.push([]() -> MembershipCatalog {
        throw ApiException(ApiErrorCode::network, QStringLiteral("Couldn't reach Korvane."));
    });
    testing::waitForTask(c.reloadMemberships());
    // The earlier list is still held at this point, so both the error and the list condition
    // apply; the error has to win.
    ASSERT_TRUE(c.memberships().has_value());
    EXPECT_EQ(presenter.content(), PlansPresenter::Content::error);
    EXPECT_EQ(presenter.errorText(), QStringLiteral("Couldn't reach Korvane."));
}

TEST_F(PlansPresenterTest, RefreshHoldsUntilTheReloadCompletes) {
    auto& c = signedIn({{plan("a")}, {}});
    presenter.attach(c);
    testing::Gate reload;
    api.catalog.push([] { return MembershipCatalog{{plan("a"), plan("b")}, {}}; }, &reload);
    presenter.pullToRefresh();
    // Set within the call itself, before the event loop has run.
    EXPECT_TRUE(presenter.refreshing());
    QCoreApplication::processEvents();
    EXPECT_TRUE(presenter.refreshing());
    reload.open();
    // pullToRefresh returns nothing to await, so the end is seen only by the flag dropping; by
    // then the new list must already be shown.
    ASSERT_TRUE(spinUntil([&] { return !presenter.refreshing(); }));
    EXPECT_EQ(idsOf(presenter.groups()[0].usable()), (QStringList{"a", "b"}));
}

TEST_F(PlansPresenterTest, HighlightMarksTheActivePlanOnlyWhenAsked) {
    auto& c = signedIn({{plan("a"), plan("b")}, {}}, QStringLiteral("b"));
    presenter.attach(c);
    EXPECT_FALSE(presenter.groups()[0].usable()[1].selected());
    // The presenter is already attached, so the setter itself has to bring the cards up to date.
    presenter.setHighlightActive(true);
    EXPECT_FALSE(presenter.groups()[0].usable()[0].selected());
    EXPECT_TRUE(presenter.groups()[0].usable()[1].selected());
}

// Cards are rebuilt only when what they show changes, not on every
// notification of the controller.
TEST_F(PlansPresenterTest, GroupsChangeOnlyWhenWhatTheyShowChanges) {
    auto& c = signedIn({{plan("a"), plan("b")}, {}}, QStringLiteral("a"));
    presenter.setHighlightActive(true);
    presenter.attach(c);
    // Counting starts after attach, which leaves the first filling of the groups out of the
    // numbers.
    const auto rebuilt = testing::countOf(&presenter, &PlansPresenter::groupsChanged);
    testing::waitForTask(c.connect());
    testing::waitForTask(c.reloadMemberships());
    // Connecting and reloading an equal catalog notify the controller's listeners, but no card
    // looks different.
    EXPECT_EQ(*rebuilt, 0);
    testing::waitForTask(c.selectMembership(QStringLiteral("b")));
    // Two cards change, a losing its mark and b gaining it, yet they arrive as one signal.
    EXPECT_EQ(*rebuilt, 1);
    EXPECT_TRUE(presenter.groups()[0].usable()[1].selected());
    // Plan b keeps its id and stays among the usable plans, so only the card's own content can
    // reveal this change.
    api.catalog.fallback = [] { return MembershipCatalog{{plan("a"), plan("b", MembershipStatus::expiring)}, {}}; };
    testing::waitForTask(c.reloadMemberships());
    EXPECT_EQ(*rebuilt, 2);
}

TEST_F(PlansPresenterTest, ChosenFollowsOnlyASelectionThatTookEffect) {
    auto& c = signedIn({{plan("a"), plan("b"), plan("x", MembershipStatus::expired)}, {}}, QStringLiteral("a"));
    presenter.attach(c);
    QStringList chosen;
    QObject::connect(&presenter, &PlansPresenter::chosen, [&](const QString& id) { chosen.append(id); });

    testing::waitForTask(presenter.choose(QStringLiteral("a"))); // already active: the sheet closes
    EXPECT_EQ(chosen.size(), 1);
    testing::waitForTask(presenter.choose(QStringLiteral("x"))); // not usable: ignored
    EXPECT_EQ(chosen.size(), 1);
    testing::waitForTask(presenter.choose(QStringLiteral("b")));
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen.back(), QStringLiteral("b"));

    // Connected with b, switching to a waits for the disconnect; a sign-out
    // meanwhile drops the selection and nothing is chosen.
    testing::waitForTask(c.connect());
    ASSERT_EQ(c.connection().status(), ConnectionStatus::connected);
    testing::Gate clearing;
    engine.clearGate = &clearing;
    auto choosing = presenter.choose(QStringLiteral("a"));
    // Started while the choice is still held at the gate, so the sign-out overtakes it.
    auto signingOut = c.signOut();
    clearing.open();
    // The gate is a local variable and the engine belongs to the fixture, so the pointer is
    // cleared before the gate goes out of scope.
    engine.clearGate = nullptr;
    testing::waitForTask(std::move(choosing));
    testing::waitForTask(std::move(signingOut));
    EXPECT_EQ(chosen.size(), 2);
    EXPECT_NE(c.activeMembershipId(), std::optional<QString>(QStringLiteral("a")));
}

} // namespace
} // namespace korvane
