/*
 * Turns a membership into a flat value of texts, colours and flags for display. Whether the
 * residential part exists picks the tile, pool and usage texts, while the status picks the extra
 * pill, renewal line and link. Fields that do not apply keep their defaults, so an empty string
 * means there is nothing to show.
 */
#include "app/ui/components/membership_view.h"

#include "app/data/format.h"
#include "app/i18n/i18n.h"

namespace korvane {

namespace {

QString poolName(ResidentialPool pool) {
    // Pool names are product names and stay untranslated.
    switch (pool) {
    case ResidentialPool::full:
        return QStringLiteral("Full Geo");
    case ResidentialPool::country:
        return QStringLiteral("Country Geo");
    case ResidentialPool::nonGeo:
        return QStringLiteral("Non-Geo");
    }
    return {};
}

} // namespace

MembershipView MembershipView::from(const Membership& membership) {
    // The clock is read just here; the other overload works from the time it is given.
    return from(membership, QDateTime::currentDateTime());
}

MembershipView MembershipView::from(const Membership& m, const QDateTime& now) {
    MembershipView v;
    v.id = m.id();
    v.name = m.name();
    v.displayName = m.displayName();
    // A personal workspace is treated like none, leaving the title without a suffix.
    if (m.workspace() && !m.workspace()->personal()) {
        v.workspace = m.workspace()->name();
    }
    v.usable = m.usable();
    const ResidentialMembership* residential = m.residential();
    v.residential = residential != nullptr;

    // Added before the product pill, so the product is at index 0 for active plans and at index 1
    // otherwise.
    if (m.status() != MembershipStatus::active) {
        v.pills.append(statusPill(m.status()));
    }
    v.pills.append({productLabel(m.type()), residential ? KvTone::info : KvTone::neutral, true});
    v.tileIcon = residential ? QStringLiteral("globe") : QStringLiteral("server");
    v.tileTone = residential ? KvTone::info : KvTone::purple;
    if (residential) {
        v.poolLabel = poolName(residential->pool());
    }

    if (m.status() == MembershipStatus::expired) {
        v.renewalText =
            korvane::trf(QStringLiteral("Expired {date}"), {{QStringLiteral("date"), formatDate(m.expiresAt())}});
        v.renewalColor = QColor(0xFCA5A5);
    } else {
        // The renewal date wins over the expiry date, and both the relative phrase and renewalDate
        // use this one moment so they cannot disagree.
        const QDateTime when = m.renewsAt().value_or(m.expiresAt());
        const TrValues values{{QStringLiteral("when"), relativeDays(when, now)}};
        v.renewalText = m.renewsAt() ? korvane::trf(QStringLiteral("Renews {when}"), values)
                                     : korvane::trf(QStringLiteral("Expires {when}"), values);
        v.renewalColor = m.status() == MembershipStatus::expiring ? QColor(0xF0B461) : QColor(0x8893A8);
        v.renewalDate = formatDate(when);
    }
    // A suspended plan gets a link too, although its renewal line above is worded like that of a
    // running plan.
    if (m.status() == MembershipStatus::expired || m.status() == MembershipStatus::suspended) {
        v.linkLabel = m.canManage() ? korvane::tr("Renew") : korvane::tr("Open in panel");
    }

    if (residential) {
        v.usageLabel = korvane::tr("Traffic left");
        if (const auto left = trafficLeft(*residential)) {
            v.usageValue = formatBytes(left->bytesLeft);
            v.usageQuota = QStringLiteral(" / ") + formatBytes(left->quota, 0);
            v.usageBar = true;
            v.usageShare = left->share;
        } else {
            // Unknown traffic shows a dash and leaves usageBar false, unlike a known amount of
            // zero, which still has a bar.
            v.usageValue = QStringLiteral("\u2014");
        }
    } else {
        v.usageLabel = korvane::tr("Bandwidth");
        v.usageValue = korvane::tr("Unlimited");
    }
    return v;
}

} // namespace korvane
