#pragma once
// A membership as the views show it: a value copy with every text and
// choice of the membership card, title, pool tag, renewal and usage lines
// decided here. Presenters hand these to QML, never a pointer into the
// controller's list, which a reload invalidates.

#include "app/data/models.h"
#include "app/ui/components/kv_rules.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

class MembershipView final {
    Q_GADGET
    QML_VALUE_TYPE(membershipView)
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName CONSTANT)
    Q_PROPERTY(QString workspace MEMBER workspace CONSTANT)
    Q_PROPERTY(bool usable MEMBER usable CONSTANT)
    Q_PROPERTY(bool residential MEMBER residential CONSTANT)
    Q_PROPERTY(QList<korvane::PillSpec> pills MEMBER pills CONSTANT)
    Q_PROPERTY(QString tileIcon MEMBER tileIcon CONSTANT)
    Q_PROPERTY(int tileTone READ tileToneValue CONSTANT)
    Q_PROPERTY(QString poolLabel MEMBER poolLabel CONSTANT)
    Q_PROPERTY(QString renewalText MEMBER renewalText CONSTANT)
    Q_PROPERTY(QColor renewalColor MEMBER renewalColor CONSTANT)
    Q_PROPERTY(QString renewalDate MEMBER renewalDate CONSTANT)
    Q_PROPERTY(QString linkLabel MEMBER linkLabel CONSTANT)
    Q_PROPERTY(QString usageLabel MEMBER usageLabel CONSTANT)
    Q_PROPERTY(QString usageValue MEMBER usageValue CONSTANT)
    Q_PROPERTY(QString usageQuota MEMBER usageQuota CONSTANT)
    Q_PROPERTY(bool usageBar MEMBER usageBar CONSTANT)
    Q_PROPERTY(qreal usageShare MEMBER usageShare CONSTANT)

public:
    // `now` decides "today", "in 3 days" and the like.
    [[nodiscard]] static MembershipView from(const Membership& membership, const QDateTime& now);
    [[nodiscard]] static MembershipView from(const Membership& membership);

    [[nodiscard]] int tileToneValue() const { return static_cast<int>(tileTone); }

    QString id;
    QString name;
    QString displayName; // the title's tooltip and accessible name
    QString workspace;   // the title's workspace part; empty for none or a personal one
    bool usable = false; // tappable and fully opaque
    bool residential = false;
    QList<PillSpec> pills; // the card's pills, in order
    QString tileIcon;      // "globe" or "server"
    KvTone tileTone = KvTone::info;
    QString poolLabel;   // "Full Geo", "Country Geo", "Non-Geo"; empty for ISP plans
    QString renewalText; // "Renews in 3 days", "Expired Mar 7, 2025"
    QColor renewalColor;
    QString renewalDate; // after " · " in the muted colour; empty when expired
    QString linkLabel;   // "Renew" or "Open in panel"; empty for no link
    QString usageLabel;  // "Traffic left" or "Bandwidth"
    QString usageValue;  // "1.5 GB", "—", "Unlimited"
    QString usageQuota;  // " / 5 GB" in the muted colour, or empty
    bool usageBar = false;
    qreal usageShare = 0;
};

} // namespace korvane
