/*
 * Turns the palette's packed colours, pixel sizes and control points into the colours, fonts and
 * easing curves that C++ and QML callers use. Named text styles pass through one helper that fills
 * in defaults, are cached, and are then copied to make variants; their fonts are built on demand.
 * Tone numbers from QML are range-checked before they pick a colour triple. Easing curves are
 * wrapped in plain functions that snap the end to exactly 1.
 */
#include "app/theme/tokens.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

#include <utility>

namespace korvane {

QColor withAlpha(QRgb color, qreal alpha) {
    // Any alpha already in `color` is dropped: topBar (0xB80B0E17) at 0.5 becomes half opaque, not
    // half of 0xB8.
    return KvPalette::withAlpha(QColor::fromRgba(color), alpha);
}

QColor KvPalette::withAlpha(const QColor& color, qreal alpha) {
    QColor c = color;
    // Takes a fraction from 0 to 1, unlike whiteAt, which counts from 0 to 255.
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QColor whiteAt(int alpha) {
    return QColor(255, 255, 255, alpha);
}

qreal pointSizeForPixels(qreal pixels) {
    // Qt Quick turns point sizes into pixels with the primary screen's DPI.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen to ask, 96 DPI stands in, so 14.5 pixels give 14.5 × 72 / 96 = 10.875 points.
    const qreal dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    return pixels * 72.0 / dpi;
}

KvTextStyle::KvTextStyle(QString family, std::optional<qreal> size, int weight, qreal letterSpacing,
                         std::optional<qreal> lineHeight, QColor color)
    : family_(std::move(family)),
      size_(size),
      weight_(weight),
      letterSpacing_(letterSpacing),
      lineHeight_(lineHeight),
      color_(color) {}

qreal KvTextStyle::lineHeightPixels() const {
    // The line height is a multiple, so it means nothing without a size. Body gives 14.5 × 1.3 =
    // 18.85; mono gives 0.
    if (!size_ || !lineHeight_) {
        return 0;
    }
    return *size_ * *lineHeight_;
}

// Built anew on each call, so the point size follows the DPI of that moment even though the named
// styles are cached. Without a size, the QFont keeps its default one.
QFont KvTextStyle::font() const {
    QFont f(family_);
    if (size_) {
        f.setPointSizeF(pointSizeForPixels(*size_));
    }
    f.setWeight(static_cast<QFont::Weight>(weight_));
    // Absolute spacing is in pixels and may be negative; the percentage mode would read these
    // values as a share of the normal width.
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing_);
    return f;
}

// Works on a copy, so the shared named styles stay as they are. Line height scales along: body at
// size 20 yields 26 pixels.
KvTextStyle KvTextStyle::withSize(qreal size) const {
    KvTextStyle s = *this;
    s.size_ = size;
    return s;
}

KvTextStyle KvTextStyle::withColor(const QColor& color) const {
    KvTextStyle s = *this;
    s.color_ = color;
    return s;
}

KvTextStyle KvTextStyle::withWeight(int weight) const {
    KvTextStyle s = *this;
    s.weight_ = weight;
    return s;
}

KvTextStyle KvTextStyle::withLetterSpacing(qreal spacing) const {
    KvTextStyle s = *this;
    s.letterSpacing_ = spacing;
    return s;
}

KvTextStyle KvTextStyle::withLineHeight(qreal lineHeight) const {
    KvTextStyle s = *this;
    s.lineHeight_ = lineHeight;
    return s;
}

namespace {

// The base every style but mono derives from: it replaces only what its row gives.
struct Row {
    qreal size;
    int weight;
    // An empty optional means "use the default"; an explicit 0 would be kept as 0.
    std::optional<qreal> letterSpacing;
    std::optional<qreal> lineHeight;
    std::optional<QRgb> color;
};

// Heading gives only size, weight and spacing, so it gets a line height of 1.3 (22.1 pixels at
// size 17) and the main text colour.
KvTextStyle derived(const Row& row) {
    return KvTextStyle(KvText::sansFamily(), row.size, row.weight, row.letterSpacing.value_or(-0.1),
                       row.lineHeight.value_or(1.3), QColor::fromRgba(row.color.value_or(palette::text)));
}

} // namespace

QString KvText::sansFamily() {
    return QStringLiteral("Geist");
}

QString KvText::monoFamily() {
    return QStringLiteral("Geist Mono");
}

const KvTextStyle& KvText::display() {
    // The static lives until the program ends, so the returned reference stays valid for callers.
    static const KvTextStyle s = derived({28, 600, -0.8, 1.15, {}});
    return s;
}
const KvTextStyle& KvText::title() {
    static const KvTextStyle s = derived({22, 600, -0.55, 1.2, {}});
    return s;
}
const KvTextStyle& KvText::heading() {
    static const KvTextStyle s = derived({17, 600, -0.35, {}, {}});
    return s;
}
const KvTextStyle& KvText::bodyStrong() {
    static const KvTextStyle s = derived({15, 600, -0.2, {}, {}});
    return s;
}
const KvTextStyle& KvText::body() {
    static const KvTextStyle s = derived({14.5, 500, {}, {}, {}});
    return s;
}
const KvTextStyle& KvText::bodyMuted() {
    static const KvTextStyle s = derived({13.5, 400, {}, 1.5, palette::mutedText});
    return s;
}
const KvTextStyle& KvText::small() {
    static const KvTextStyle s = derived({12.5, 400, {}, {}, palette::mutedText});
    return s;
}
const KvTextStyle& KvText::micro() {
    static const KvTextStyle s = derived({11.5, 400, {}, {}, palette::faintText});
    return s;
}
const KvTextStyle& KvText::label() {
    static const KvTextStyle s = derived({10.5, 600, 1.5, {}, palette::faintText});
    return s;
}
const KvTextStyle& KvText::mono() {
    // No size, weight or line height of its own: the surrounding text decides.
    static const KvTextStyle s(monoFamily(), std::nullopt, 400, 0, std::nullopt, QColor::fromRgba(palette::text));
    return s;
}

// Background and border are faint tints of one hue, such as 0x1A (about 10 %) and 0x38 (about 22
// %) for success. The hues are written out here, so editing palette::connected or its siblings
// doesn't change them.
KvToneColors KvToneColors::of(KvTone tone) {
    const auto argb = [](QRgb bg, QRgb fg, QRgb border) {
        return KvToneColors(QColor::fromRgba(bg), QColor::fromRgba(fg), QColor::fromRgba(border));
    };
    switch (tone) {
    case KvTone::success:
        return argb(0x1A3DBA78, palette::connectedText, 0x383DBA78);
    case KvTone::warning:
        return argb(0x1AE59A30, palette::warningText, 0x38E59A30);
    case KvTone::danger:
        return argb(0x1AEF4444, palette::dangerText, 0x38EF4444);
    case KvTone::info:
        return argb(0x1A2B7FFF, palette::accent, 0x402B7FFF);
    case KvTone::neutral:
        // Leaves the switch for the shared return below, which also catches a value outside the
        // enum.
        break;
    case KvTone::purple:
        return argb(0x1F9B6CFF, palette::purpleText, 0x3D9B6CFF);
    }
    return KvToneColors(whiteAt(0x0A), QColor::fromRgba(palette::secondaryText), whiteAt(0x14));
}

KvToneColors KvToneColors::iconTile(KvTone tone) {
    if (tone == KvTone::neutral) {
        return KvToneColors(whiteAt(0x0A), QColor::fromRgba(palette::mutedText), whiteAt(0x14));
    }
    return of(tone);
}

namespace {

KvTone toneOf(int tone) {
    // The upper bound relies on purple being the last enumerator: 5 passes, while -1 and 6 become
    // neutral. A tone added after it needs this bound moved.
    if (tone < 0 || tone > static_cast<int>(KvTone::purple)) {
        return KvTone::neutral;
    }
    return static_cast<KvTone>(tone);
}

} // namespace

KvToneColors KvToneRegistry::colors(int tone) {
    return KvToneColors::of(toneOf(tone));
}

KvToneColors KvToneRegistry::iconTileColors(int tone) {
    return KvToneColors::iconTile(toneOf(tone));
}

namespace {

QEasingCurve bezier(QPointF c1, QPointF c2) {
    QEasingCurve c(QEasingCurve::BezierSpline);
    // The spline starts implicitly at (0,0), so one segment ending at (1,1) covers the whole
    // progress range.
    c.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return c;
}

qreal landed(const QEasingCurve& curve, qreal t) {
    const qreal v = curve.valueForProgress(t);
    // Values on either side of 1 snap: 0.9995 becomes 1, while 0.998 passes unchanged. The start
    // of the curve isn't adjusted.
    return std::abs(1 - v) < 1e-3 ? 1.0 : v;
}

// QEasingCurve's custom type takes a plain function, one per curve.
qreal emphasizedAt(qreal t) {
    // Static, so the spline is built once rather than at every animation step.
    static const QEasingCurve curve = bezier({0.16, 1}, {0.3, 1});
    return landed(curve, t);
}

qreal easeInAt(qreal t) {
    static const QEasingCurve curve = bezier({0.42, 0}, {1, 1});
    return landed(curve, t);
}

qreal easeOutAt(qreal t) {
    static const QEasingCurve curve = bezier({0, 0}, {0.58, 1});
    return landed(curve, t);
}

// Shared by the snapped version for QML and the raw one behind easeInOutAt, so both follow the
// same spline.
const QEasingCurve& easeInOutCurve() {
    static const QEasingCurve curve = bezier({0.42, 0}, {0.58, 1});
    return curve;
}

qreal easeInOutLandedAt(qreal t) {
    return landed(easeInOutCurve(), t);
}

QEasingCurve custom(QEasingCurve::EasingFunction f) {
    QEasingCurve c;
    c.setCustomType(f);
    return c;
}

} // namespace

QEasingCurve KvCurves::emphasized() {
    return custom(emphasizedAt);
}

QEasingCurve KvCurves::easeIn() {
    return custom(easeInAt);
}

QEasingCurve KvCurves::easeOut() {
    return custom(easeOutAt);
}

QEasingCurve KvCurves::easeInOut() {
    return custom(easeInOutLandedAt);
}

qreal KvCurves::easeInOutAt(qreal t) {
    // Skips the snapping, so a result near the end may stay slightly off 1.
    return easeInOutCurve().valueForProgress(t);
}

} // namespace korvane
