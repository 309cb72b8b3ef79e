/*
 * Maps component flags, variants, statuses and values to sizes, colours and labels, without
 * keeping state. The free functions take typed enums; the KvRules members take plain integers from
 * QML and check their range before casting. An unknown variant becomes primary, an unknown status
 * an empty pill.
 */
#include "app/ui/components/kv_rules.h"

#include "app/i18n/i18n.h"
#include "app/ui/components/flag_image.h"

#include <QLocale>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace korvane {

ButtonMetrics buttonMetrics(bool large, bool small) {
    ButtonMetrics m;
    m.height = large ? 52 : small ? 40 : 46;
    m.paddingX = small ? 16 : 22;
    m.fontSize = small ? 13.5 : 15;
    return m;
}

ButtonLook buttonLook(KvButtonVariant variant) {
    switch (variant) {
    case KvButtonVariant::primary:
        return {QColor(0x2B7FFF), QColor(Qt::white), QColor(Qt::transparent), true};
    case KvButtonVariant::ghost:
        return {QColor::fromRgba(0x0AFFFFFF), QColor(0xB7BFD0), QColor::fromRgba(0x0FFFFFFF), false};
    case KvButtonVariant::danger:
        return {QColor::fromRgba(0x2EEF4444), QColor(0xFECACA), QColor::fromRgba(0x73EF4444), false};
    case KvButtonVariant::success:
        return {QColor(0x22C55E), QColor(Qt::white), QColor(Qt::transparent), false};
    }
    // Reached only by a value outside the enumeration. Leaving out a default label lets compilers
    // warn when a new variant has no case.
    return {};
}

qreal buttonOpacity(KvButtonVariant variant, bool hasAction) {
    return hasAction || variant == KvButtonVariant::success ? 1.0 : 0.5;
}

namespace {
// The bound relies on success being the last variant; one added after it would be shown as primary
// until the bound moves too.
KvButtonVariant variantOf(int value) {
    return value >= 0 && value <= static_cast<int>(KvButtonVariant::success) ? static_cast<KvButtonVariant>(value)
                                                                             : KvButtonVariant::primary;
}
} // namespace

ButtonLook KvRules::buttonLook(int variant) const {
    // The namespace is needed because the plain name would find this member instead of the free
    // function.
    return korvane::buttonLook(variantOf(variant));
}

qreal KvRules::buttonOpacity(int variant, bool hasAction) const {
    return korvane::buttonOpacity(variantOf(variant), hasAction);
}

PillSpec KvRules::statusPill(int status) const {
    if (status < 0 || status > static_cast<int>(MembershipStatus::suspended)) {
        return {};
    }
    return korvane::statusPill(static_cast<MembershipStatus>(status));
}

FlagMetrics flagMetrics(qreal width) {
    return {0.7 * width, width > 24 ? 4.0 : 2.5};
}

ProgressFill progressFill(qreal value) {
    // NaN is handled first, since std::clamp would pass it through: all comparisons with it are
    // false.
    const qreal v = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    if (v <= 0.1) {
        return {v, QColor(0xEF4444), QColor(0xF97A7A)};
    }
    // Both limits are inclusive, so 0.25 is still amber and 0.2501 is blue.
    if (v <= 0.25) {
        return {v, QColor(0xE59A30), QColor(0xF5B977)};
    }
    return {v, QColor(0x2B7FFF), QColor(0x5BA3FF)};
}

int iconTileIconSize(qreal size) {
    // Rounds to the nearest whole pixel: 45 gives 20.7 and so 21.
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
    // A result of 0 can mean the first item, no match or an empty list, so callers can't use it as
    // proof that an item exists.
    return it == values.end() ? 0 : static_cast<int>(it - values.begin());
}

bool KvRules::hasFlag(const QString& code) const {
    return flagImageExists(code);
}

QString KvRules::upper(const QString& text) const {
    // QLocale() is the application's default locale, whose case rules can differ from those of
    // QString::toUpper, as with the Turkish i.
    return QLocale().toUpper(text);
}

} // namespace korvane
