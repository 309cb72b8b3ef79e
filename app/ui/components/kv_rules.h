#pragma once
// The size, colour and text rules of the Kv components, kept out of QML so
// that they are tested and shared: QML reads them through the KvRules singleton.

#include "app/data/models.h"
#include "app/theme/tokens.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace korvane {

// The box of a KvButton: `large` wins the height, `small` still sets padding and text.
class ButtonMetrics final {
    Q_GADGET
    QML_VALUE_TYPE(buttonMetrics)
    Q_PROPERTY(qreal height MEMBER height CONSTANT)
    Q_PROPERTY(qreal paddingX MEMBER paddingX CONSTANT)
    Q_PROPERTY(qreal fontSize MEMBER fontSize CONSTANT)

public:
    qreal height = 46;
    qreal paddingX = 22;
    qreal fontSize = 15;
};
[[nodiscard]] ButtonMetrics buttonMetrics(bool large, bool small);

enum class KvButtonVariant { primary, ghost, danger, success };

// Fill, foreground (text and icons) and border of a variant; only primary
// casts a shadow.
class ButtonLook final {
    Q_GADGET
    QML_VALUE_TYPE(buttonLook)
    Q_PROPERTY(QColor fill MEMBER fill CONSTANT)
    Q_PROPERTY(QColor foreground MEMBER foreground CONSTANT)
    Q_PROPERTY(QColor border MEMBER border CONSTANT)
    Q_PROPERTY(bool shadow MEMBER shadow CONSTANT)

public:
    QColor fill;
    QColor foreground;
    QColor border;
    bool shadow = false;
};
[[nodiscard]] ButtonLook buttonLook(KvButtonVariant variant);
// Half opacity marks a button without an action, except a success button.
[[nodiscard]] qreal buttonOpacity(KvButtonVariant variant, bool hasAction);

// QML's names of the variants (QML reads only capitalised enum values).
class KvButtonVariantRegistry final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(KvButtonVariant)
    QML_SINGLETON
    Q_PROPERTY(int primary READ primary CONSTANT)
    Q_PROPERTY(int ghost READ ghost CONSTANT)
    Q_PROPERTY(int danger READ danger CONSTANT)
    Q_PROPERTY(int success READ success CONSTANT)

public:
    using QObject::QObject;
    [[nodiscard]] static int primary() { return static_cast<int>(KvButtonVariant::primary); }
    [[nodiscard]] static int ghost() { return static_cast<int>(KvButtonVariant::ghost); }
    [[nodiscard]] static int danger() { return static_cast<int>(KvButtonVariant::danger); }
    [[nodiscard]] static int success() { return static_cast<int>(KvButtonVariant::success); }
};

class FlagMetrics final {
    Q_GADGET
    QML_VALUE_TYPE(flagMetrics)
    Q_PROPERTY(qreal height MEMBER height CONSTANT)
    Q_PROPERTY(qreal radius MEMBER radius CONSTANT)

public:
    qreal height = 0;
    qreal radius = 2.5;
};
[[nodiscard]] FlagMetrics flagMetrics(qreal width);

// The filled fraction of a progress bar and its gradient, left to right.
class ProgressFill final {
    Q_GADGET
    QML_VALUE_TYPE(progressFill)
    Q_PROPERTY(qreal fraction MEMBER fraction CONSTANT)
    Q_PROPERTY(QColor from MEMBER from CONSTANT)
    Q_PROPERTY(QColor to MEMBER to CONSTANT)

public:
    qreal fraction = 0;
    QColor from;
    QColor to;
};
// A value that is not a number fills nothing, like a negative one.
[[nodiscard]] ProgressFill progressFill(qreal value);

[[nodiscard]] int iconTileIconSize(qreal size);

class PillSpec final {
    Q_GADGET
    QML_VALUE_TYPE(pillSpec)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(int tone READ toneValue CONSTANT)
    Q_PROPERTY(bool dense MEMBER dense CONSTANT)

public:
    [[nodiscard]] int toneValue() const { return static_cast<int>(tone); }
    // The pills' repeater keeps its items while the pills compare equal.
    bool operator==(const PillSpec&) const = default;

    QString label;
    KvTone tone = KvTone::neutral;
    bool dense = true;
};
// The dense, icon-less pill of a membership status.
[[nodiscard]] PillSpec statusPill(MembershipStatus status);

// Index of the first item equal to `value`; the first item when none is.
[[nodiscard]] int segmentedIndex(const QVariantList& values, const QVariant& value);

// The rules above for QML, one instance per engine.
class KvRules final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE [[nodiscard]] korvane::ButtonMetrics button(bool large, bool small) const {
        return buttonMetrics(large, small);
    }
    Q_INVOKABLE [[nodiscard]] korvane::ButtonLook buttonLook(int variant) const;
    Q_INVOKABLE [[nodiscard]] qreal buttonOpacity(int variant, bool hasAction) const;
    // statusPill of a MembershipStatus value.
    Q_INVOKABLE [[nodiscard]] korvane::PillSpec statusPill(int status) const;
    Q_INVOKABLE [[nodiscard]] korvane::FlagMetrics flag(qreal width) const { return flagMetrics(width); }
    Q_INVOKABLE [[nodiscard]] korvane::ProgressFill progress(qreal value) const { return progressFill(value); }
    Q_INVOKABLE [[nodiscard]] int iconTileIcon(qreal size) const { return iconTileIconSize(size); }
    Q_INVOKABLE [[nodiscard]] int segmented(const QVariantList& values, const QVariant& value) const {
        return segmentedIndex(values, value);
    }
    // True when the flag asset of a lower-case two-letter code exists.
    Q_INVOKABLE [[nodiscard]] bool hasFlag(const QString& code) const;
    // "membership" -> "MEMBERSHIP" in the app's language.
    Q_INVOKABLE [[nodiscard]] QString upper(const QString& text) const;
};

} // namespace korvane
