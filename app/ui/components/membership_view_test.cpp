/*
 * Checks the texts, colours and flags derived from memberships of both kinds against a fixed
 * clock. Two builders supply the memberships, varying just status, workspace, renewal date and
 * traffic, so each expectation can be traced to those inputs. The expected texts are the English
 * source strings, so the tests rely on no translation being active.
 */
#include "app/ui/components/membership_view.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Passed as `now` throughout, so phrases such as "tomorrow" do not depend on the day the tests
// run.
const QDateTime today(QDate(2025, 3, 4), QTime(12, 0), Qt::UTC);

// Expiry is always three days after `today`, whatever the status. Without a renewal date the line
// therefore reads "Expires in 3 days"; with one, the expiry date is not shown.
Membership residentialWith(MembershipStatus status, std::optional<QDateTime> renewsAt, std::optional<Traffic> traffic,
                           std::optional<Workspace> workspace = std::nullopt) {
    return ResidentialMembership({.id = QStringLiteral("m1"),
                                  .workspace = std::move(workspace),
                                  .name = QStringLiteral("Residential Pro"),
                                  .status = status,
                                  .expiresAt = today.addDays(3),
                                  .renewsAt = renewsAt},
                                 ResidentialPool::country, traffic);
}

// Expiry is always two days before `today`, which gives "Expired Mar 2, 2025". The date stays in
// the past even when the status passed in is active, so the view has to go by the status and not
// by the date.
Membership ispWith(MembershipStatus status, std::optional<Workspace> workspace) {
    return IspMembership({.id = QStringLiteral("m2"),
                          .workspace = std::move(workspace),
                          .name = QStringLiteral("ISP Static"),
                          .status = status,
                          .expiresAt = today.addDays(-2)},
                         4, {QStringLiteral("us")});
}

// This workspace and the next differ only in the role, which alone decides between the "Open in
// panel" and "Renew" links.
const Workspace acmeMember(QStringLiteral("w"), QStringLiteral("Acme"), QStringLiteral("member"), false);
const Workspace own(QStringLiteral("w"), QStringLiteral("Acme"), QStringLiteral("owner"), false);

// The first case renews one day after `today`, before its expiry on day three, so "Renews
// tomorrow" proves that the renewal date takes precedence. The suspended case has no workspace at
// all and still offers "Renew". Expired plans are the ones without a separate date, because their
// text already contains it.
TEST(MembershipView, RenewalLineAndLinkByStatus) {
    struct Case {
        const char* what;
        Membership membership;
        const char* text;
        QColor color;
        bool hasDate;
        const char* link;
        bool usable;
    } const cases[] = {
        {"active, renews", residentialWith(MembershipStatus::active, today.addDays(1), std::nullopt), "Renews tomorrow",
         QColor(0x8893A8), true, "", true},
        {"expiring, no renewal date", residentialWith(MembershipStatus::expiring, std::nullopt, std::nullopt),
         "Expires in 3 days", QColor(0xF0B461), true, "", true},
        {"expired, team member", ispWith(MembershipStatus::expired, acmeMember), "Expired Mar 2, 2025",
         QColor(0xFCA5A5), false, "Open in panel", false},
        {"expired, owner", ispWith(MembershipStatus::expired, own), "Expired Mar 2, 2025", QColor(0xFCA5A5), false,
         "Renew", false},
        {"suspended, personal", residentialWith(MembershipStatus::suspended, std::nullopt, std::nullopt),
         "Expires in 3 days", QColor(0x8893A8), true, "Renew", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MembershipView v = MembershipView::from(c.membership, today);
        EXPECT_EQ(v.renewalText, QString::fromUtf8(c.text));
        EXPECT_EQ(v.renewalColor, c.color);
        // Compares only whether a date is present; its format is covered by the expired texts.
        EXPECT_EQ(!v.renewalDate.isEmpty(), c.hasDate);
        EXPECT_EQ(v.linkLabel, QString::fromUtf8(c.link));
        EXPECT_EQ(v.usable, c.usable);
    }
}

TEST(MembershipView, PillsTileAndPool) {
    const MembershipView active = MembershipView::from(residentialWith(MembershipStatus::active, {}, {}), today);
    // An assertion that stops the test, as indexing an empty list below would be invalid.
    ASSERT_EQ(active.pills.size(), 1);
    EXPECT_EQ(active.pills[0].label, QStringLiteral("Residential"));
    EXPECT_EQ(active.pills[0].tone, KvTone::info);
    EXPECT_EQ(active.tileIcon, QStringLiteral("globe"));
    EXPECT_EQ(active.tileTone, KvTone::info);
    EXPECT_EQ(active.poolLabel, QStringLiteral("Country Geo"));

    const MembershipView expired = MembershipView::from(ispWith(MembershipStatus::expired, acmeMember), today);
    // The status pill comes first and pushes the product pill to index 1.
    ASSERT_EQ(expired.pills.size(), 2);
    EXPECT_EQ(expired.pills[0].label, QStringLiteral("Expired"));
    EXPECT_EQ(expired.pills[1].label, QStringLiteral("ISP"));
    EXPECT_EQ(expired.pills[1].tone, KvTone::neutral);
    EXPECT_EQ(expired.tileIcon, QStringLiteral("server"));
    EXPECT_EQ(expired.tileTone, KvTone::purple);
    EXPECT_TRUE(expired.poolLabel.isEmpty());
}

// The role does not matter here: a plain member sees the team's name, while the owner of a
// personal workspace sees none.
TEST(MembershipView, WorkspacePartOnlyForTeams) {
    EXPECT_EQ(MembershipView::from(ispWith(MembershipStatus::active, acmeMember), today).workspace,
              QStringLiteral("Acme"));
    const Workspace personal(QStringLiteral("p"), QStringLiteral("Me"), QStringLiteral("owner"), true);
    EXPECT_TRUE(MembershipView::from(ispWith(MembershipStatus::active, personal), today).workspace.isEmpty());
    EXPECT_TRUE(MembershipView::from(ispWith(MembershipStatus::active, std::nullopt), today).workspace.isEmpty());
}

TEST(MembershipView, UsageLine) {
    // Decimal gigabytes, matching the units the expected texts use; binary ones would not give a
    // round "5 GB".
    const qint64 gb = 1000LL * 1000 * 1000;
    // The quota is 5 GB with 1.5 GB left, so the share is 1.5 / 5 = 0.3: the part remaining, not
    // the part used.
    const MembershipView traffic =
        MembershipView::from(residentialWith(MembershipStatus::active, {}, Traffic(5 * gb, gb + gb / 2)), today);
    EXPECT_EQ(traffic.usageLabel, QStringLiteral("Traffic left"));
    EXPECT_EQ(traffic.usageValue, QStringLiteral("1.5 GB"));
    EXPECT_EQ(traffic.usageQuota, QStringLiteral(" / 5 GB"));
    EXPECT_TRUE(traffic.usageBar);
    EXPECT_DOUBLE_EQ(traffic.usageShare, 0.3);

    // The empty braces stand for no renewal date and no traffic, so the dash appears and the bar
    // stays off.
    const MembershipView none = MembershipView::from(residentialWith(MembershipStatus::active, {}, {}), today);
    EXPECT_EQ(none.usageValue, QStringLiteral("\u2014"));
    EXPECT_FALSE(none.usageBar);

    // An ISP plan has no traffic figures to pass; its usage texts are fixed.
    const MembershipView ispView = MembershipView::from(ispWith(MembershipStatus::active, {}), today);
    EXPECT_EQ(ispView.usageLabel, QStringLiteral("Bandwidth"));
    EXPECT_EQ(ispView.usageValue, QStringLiteral("Unlimited"));
}

} // namespace
} // namespace korvane
