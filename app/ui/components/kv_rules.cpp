#include "app/ui/components/kv_rules.h"

#include "app/i18n/i18n.h"
#include "app/ui/components/flag_image.h"

#include <QLocale>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace korvane::ui {

ButtonMetrics buttonMetrics(bool large, bool small) {
    ButtonMetrics m;
    m.height = large ? 52 : small ? 40 : 46;
    m.paddingX = small ? 16 : 22;
    m.fontSize = small ? 13.5 : 15;
    return m;
}

FlagMetrics flagMetrics(qreal width) {
    return {0.7 * width, width > 24 ? 4.0 : 2.5};
}

ProgressFill progressFill(qreal value) {
    const qreal v = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    if (v <= 0.1) {
        return {v, QColor(0xEF4444), QColor(0xF97A7A)};
    }
    if (v <= 0.25) {
        return {v, QColor(0xE59A30), QColor(0xF5B977)};
    }
    return {v, QColor(0x2B7FFF), QColor(0x5BA3FF)};
}

int iconTileIconSize(qreal size) {
    return static_cast<int>(std::lround(0.46 * size));
}

PillSpec statusPill(MembershipStatus status) {
    switch (status) {
    case MembershipStatus::active:
        return {korvane::tr("Active"), KvTone::success, true};
    case MembershipStatus::expiring:
        return {korvane::tr("Expiring soon"), KvTone::warning, true};
    case MembershipStatus::expired:
        return {korvane::tr("Expired"), KvTone::danger, true};
    case MembershipStatus::suspended:
        return {korvane::tr("Suspended"), KvTone::danger, true};
    }
    return {};
}

int segmentedIndex(const QVariantList& values, const QVariant& value) {
    const auto it = std::find(values.begin(), values.end(), value);
    return it == values.end() ? 0 : static_cast<int>(it - values.begin());
}

KvRules* KvRules::create(QQmlEngine*, QJSEngine*) {
    return new KvRules();
}

bool KvRules::hasFlag(const QString& code) const {
    return flagImageExists(code);
}

QString KvRules::upper(const QString& text) const {
    return QLocale().toUpper(text);
}

} // namespace korvane::ui
