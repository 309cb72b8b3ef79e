#pragma once
// The design tokens: the palette, the easing curves, the named text styles
// (KvText) and the semantic tones (KvTone, KvToneColors) that every view uses.

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QQmlEngine>

#include <optional>

namespace korvane {

// The palette by role; QML reads it as the singleton KvPalette.
namespace palette {
inline constexpr QRgb background = 0xFF0B0E17;
inline constexpr QRgb surface = 0xFF0F1320;
inline constexpr QRgb raised = 0xFF131927;
inline constexpr QRgb field = 0xFF0C0F1A;
inline constexpr QRgb primary = 0xFF2B7FFF;
inline constexpr QRgb accent = 0xFF5BA3FF;
inline constexpr QRgb connected = 0xFF3DBA78;
inline constexpr QRgb connectedText = 0xFF62D399;
inline constexpr QRgb successFill = 0xFF22C55E;
inline constexpr QRgb danger = 0xFFEF4444;
inline constexpr QRgb dangerText = 0xFFFCA5A5;
inline constexpr QRgb dangerButtonText = 0xFFFECACA;
inline constexpr QRgb warning = 0xFFE59A30;
inline constexpr QRgb warningText = 0xFFF0B461;
inline constexpr QRgb purple = 0xFF9B6CFF;
inline constexpr QRgb purpleText = 0xFFB89BFF;
inline constexpr QRgb text = 0xFFF5F7FA;
inline constexpr QRgb secondaryText = 0xFFB7BFD0;
inline constexpr QRgb mutedText = 0xFF8893A8;
inline constexpr QRgb faintText = 0xFF5C6680;
} // namespace palette

// `color` with its alpha replaced ("#2B7FFF at 35 %").
[[nodiscard]] QColor withAlpha(QRgb color, qreal alpha);
// White with an 8-bit alpha ("white at 0x14").
[[nodiscard]] QColor whiteAt(int alpha);

class KvPalette final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor raised READ raised CONSTANT)
    Q_PROPERTY(QColor field READ field CONSTANT)
    Q_PROPERTY(QColor primary READ primary CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor connected READ connected CONSTANT)
    Q_PROPERTY(QColor connectedText READ connectedText CONSTANT)
    Q_PROPERTY(QColor successFill READ successFill CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    Q_PROPERTY(QColor dangerText READ dangerText CONSTANT)
    Q_PROPERTY(QColor dangerButtonText READ dangerButtonText CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor warningText READ warningText CONSTANT)
    Q_PROPERTY(QColor purple READ purple CONSTANT)
    Q_PROPERTY(QColor purpleText READ purpleText CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor secondaryText READ secondaryText CONSTANT)
    Q_PROPERTY(QColor mutedText READ mutedText CONSTANT)
    Q_PROPERTY(QColor faintText READ faintText CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static QColor background() { return QColor::fromRgba(palette::background); }
    [[nodiscard]] static QColor surface() { return QColor::fromRgba(palette::surface); }
    [[nodiscard]] static QColor raised() { return QColor::fromRgba(palette::raised); }
    [[nodiscard]] static QColor field() { return QColor::fromRgba(palette::field); }
    [[nodiscard]] static QColor primary() { return QColor::fromRgba(palette::primary); }
    [[nodiscard]] static QColor accent() { return QColor::fromRgba(palette::accent); }
    [[nodiscard]] static QColor connected() { return QColor::fromRgba(palette::connected); }
    [[nodiscard]] static QColor connectedText() { return QColor::fromRgba(palette::connectedText); }
    [[nodiscard]] static QColor successFill() { return QColor::fromRgba(palette::successFill); }
    [[nodiscard]] static QColor danger() { return QColor::fromRgba(palette::danger); }
    [[nodiscard]] static QColor dangerText() { return QColor::fromRgba(palette::dangerText); }
    [[nodiscard]] static QColor dangerButtonText() { return QColor::fromRgba(palette::dangerButtonText); }
    [[nodiscard]] static QColor warning() { return QColor::fromRgba(palette::warning); }
    [[nodiscard]] static QColor warningText() { return QColor::fromRgba(palette::warningText); }
    [[nodiscard]] static QColor purple() { return QColor::fromRgba(palette::purple); }
    [[nodiscard]] static QColor purpleText() { return QColor::fromRgba(palette::purpleText); }
    [[nodiscard]] static QColor text() { return QColor::fromRgba(palette::text); }
    [[nodiscard]] static QColor secondaryText() { return QColor::fromRgba(palette::secondaryText); }
    [[nodiscard]] static QColor mutedText() { return QColor::fromRgba(palette::mutedText); }
    [[nodiscard]] static QColor faintText() { return QColor::fromRgba(palette::faintText); }
};

// One text style. Size and line height are optional: a style without them
// (mono) takes them from whoever applies it. QML applies a style with KvLabel,
// or reads `font` (point size computed from the logical DPI, since Qt 6.4
// takes whole pixel sizes only) and `lineHeightPixels` for Text.FixedHeight.
class KvTextStyle {
    Q_GADGET
    QML_VALUE_TYPE(kvTextStyle)
    Q_PROPERTY(QString family READ family CONSTANT)
    Q_PROPERTY(qreal size READ size CONSTANT)
    Q_PROPERTY(bool hasSize READ hasSize CONSTANT)
    Q_PROPERTY(int weight READ weight CONSTANT)
    Q_PROPERTY(qreal letterSpacing READ letterSpacing CONSTANT)
    Q_PROPERTY(qreal lineHeight READ lineHeight CONSTANT)
    Q_PROPERTY(bool hasLineHeight READ hasLineHeight CONSTANT)
    Q_PROPERTY(qreal lineHeightPixels READ lineHeightPixels CONSTANT)
    Q_PROPERTY(QColor color READ color CONSTANT)
    Q_PROPERTY(QFont font READ font CONSTANT)
public:
    KvTextStyle() = default;
    KvTextStyle(QString family, std::optional<qreal> size, int weight, qreal letterSpacing,
                std::optional<qreal> lineHeight, QColor color);

    [[nodiscard]] QString family() const { return family_; }
    // The size in logical pixels; 0 when the style has none.
    [[nodiscard]] qreal size() const { return size_.value_or(0); }
    [[nodiscard]] bool hasSize() const { return size_.has_value(); }
    [[nodiscard]] int weight() const { return weight_; }
    [[nodiscard]] qreal letterSpacing() const { return letterSpacing_; }
    // The line height as a multiple of the size; 0 when the style has none.
    [[nodiscard]] qreal lineHeight() const { return lineHeight_.value_or(0); }
    [[nodiscard]] bool hasLineHeight() const { return lineHeight_.has_value(); }
    // size × line height, or 0 when either is missing.
    [[nodiscard]] qreal lineHeightPixels() const;
    [[nodiscard]] QColor color() const { return color_; }
    [[nodiscard]] QFont font() const;

    // Copies with one property replaced, as callers derive variants.
    Q_INVOKABLE [[nodiscard]] korvane::KvTextStyle withSize(qreal size) const;
    Q_INVOKABLE [[nodiscard]] korvane::KvTextStyle withColor(const QColor& color) const;
    Q_INVOKABLE [[nodiscard]] korvane::KvTextStyle withWeight(int weight) const;
    Q_INVOKABLE [[nodiscard]] korvane::KvTextStyle withLetterSpacing(qreal spacing) const;
    Q_INVOKABLE [[nodiscard]] korvane::KvTextStyle withLineHeight(qreal lineHeight) const;

    friend bool operator==(const KvTextStyle&, const KvTextStyle&) = default;

private:
    QString family_;
    std::optional<qreal> size_;
    int weight_ = 400;
    qreal letterSpacing_ = 0;
    std::optional<qreal> lineHeight_;
    QColor color_;
};

// The point size that draws `pixels` logical pixels at the current logical DPI.
[[nodiscard]] qreal pointSizeForPixels(qreal pixels);

// The named text styles, each built once on first use.
class KvText final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(korvane::KvTextStyle display READ display CONSTANT)
    Q_PROPERTY(korvane::KvTextStyle title READ title CONSTANT)
    Q_PROPERTY(korvane::KvTextStyle heading READ heading CONSTANT)
    Q_PROPERTY(korvane::KvTextStyle bodyStrong READ bodyStrong CONSTANT)
    Q_PROPERTY(korvane::KvTextStyle body READ body CONSTANT)
    Q_PROPERTY(korvane::KvTextStyle bodyMuted READ bodyMuted CONSTANT)
    Q_PROPERTY(korvane::KvTextStyle small READ small CONSTANT)
    Q_PROPERTY(korvane::KvTextStyle micro READ micro CONSTANT)
    Q_PROPERTY(korvane::KvTextStyle label READ label CONSTANT)
    Q_PROPERTY(korvane::KvTextStyle mono READ mono CONSTANT)
    Q_PROPERTY(QString sansFamily READ sansFamily CONSTANT)
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static const KvTextStyle& display();
    [[nodiscard]] static const KvTextStyle& title();
    [[nodiscard]] static const KvTextStyle& heading();
    [[nodiscard]] static const KvTextStyle& bodyStrong();
    [[nodiscard]] static const KvTextStyle& body();
    [[nodiscard]] static const KvTextStyle& bodyMuted();
    [[nodiscard]] static const KvTextStyle& small();
    [[nodiscard]] static const KvTextStyle& micro();
    [[nodiscard]] static const KvTextStyle& label();
    [[nodiscard]] static const KvTextStyle& mono();
    // "Geist"; the family the design calls "GeistMono" registers as "Geist Mono".
    [[nodiscard]] static QString sansFamily();
    [[nodiscard]] static QString monoFamily();
};

// Semantic tones, in this order. QML reads them as KvTone.success etc.
enum class KvTone { success, warning, danger, info, neutral, purple };

// A tone's colours.
class KvToneColors {
    Q_GADGET
    QML_VALUE_TYPE(kvToneColors)
    Q_PROPERTY(QColor background READ background CONSTANT)
    Q_PROPERTY(QColor foreground READ foreground CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
public:
    KvToneColors() = default;
    KvToneColors(QColor background, QColor foreground, QColor border)
        : background_(background), foreground_(foreground), border_(border) {}
    [[nodiscard]] QColor background() const { return background_; }
    [[nodiscard]] QColor foreground() const { return foreground_; }
    [[nodiscard]] QColor border() const { return border_; }
    [[nodiscard]] static KvToneColors of(KvTone tone);
    // IconTile's neutral triple: a quieter foreground than the pills'.
    [[nodiscard]] static KvToneColors iconTile(KvTone tone);
    friend bool operator==(const KvToneColors&, const KvToneColors&) = default;

private:
    QColor background_;
    QColor foreground_;
    QColor border_;
};

// QML's view of the tones. QML reads enum values only when they begin with a
// capital, so the tones are constant properties holding the enum's values.
class KvToneRegistry final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(KvTone)
    QML_SINGLETON
    Q_PROPERTY(int success READ success CONSTANT)
    Q_PROPERTY(int warning READ warning CONSTANT)
    Q_PROPERTY(int danger READ danger CONSTANT)
    Q_PROPERTY(int info READ info CONSTANT)
    Q_PROPERTY(int neutral READ neutral CONSTANT)
    Q_PROPERTY(int purple READ purple CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static int success() { return static_cast<int>(KvTone::success); }
    [[nodiscard]] static int warning() { return static_cast<int>(KvTone::warning); }
    [[nodiscard]] static int danger() { return static_cast<int>(KvTone::danger); }
    [[nodiscard]] static int info() { return static_cast<int>(KvTone::info); }
    [[nodiscard]] static int neutral() { return static_cast<int>(KvTone::neutral); }
    [[nodiscard]] static int purple() { return static_cast<int>(KvTone::purple); }
    // The triple of a tone; an unknown value gives neutral.
    Q_INVOKABLE [[nodiscard]] static korvane::KvToneColors colors(int tone);
    Q_INVOKABLE [[nodiscard]] static korvane::KvToneColors iconTileColors(int tone);
};

// The easing curves as QML's Easing.BezierSpline lists, and the ones Qt
// names itself. The constants of back and elastic are Qt's defaults.
class KvCurves final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // QVariantList, the type of easing.bezierCurve.
    Q_PROPERTY(QVariantList emphasized READ emphasized CONSTANT)
    Q_PROPERTY(QVariantList easeIn READ easeIn CONSTANT)
    Q_PROPERTY(QVariantList easeOut READ easeOut CONSTANT)
    Q_PROPERTY(QVariantList easeInOut READ easeInOut CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static QVariantList emphasized() { return {0.16, 1.0, 0.3, 1.0, 1.0, 1.0}; }
    [[nodiscard]] static QVariantList easeIn() { return {0.42, 0.0, 1.0, 1.0, 1.0, 1.0}; }
    [[nodiscard]] static QVariantList easeOut() { return {0.0, 0.0, 0.58, 1.0, 1.0, 1.0}; }
    [[nodiscard]] static QVariantList easeInOut() { return {0.42, 0.0, 0.58, 1.0, 1.0, 1.0}; }
    // The standard ease-in-out, for C++ callers (breathe).
    [[nodiscard]] static qreal easeInOutAt(qreal t);
};

} // namespace korvane
