#pragma once
// The design tokens: the palette, the easing curves, the named text styles
// (KvText) and the semantic tones (KvTone, KvToneColors) that every view uses.

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QList>
#include <QObject>
#include <QQmlEngine>

#include <optional>

namespace korvane {

// The palette by role; QML reads it as the singleton KvPalette. The app has
// one (dark) look, so each role has one value.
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
// Panes and bars over the background.
inline constexpr QRgb sidePane = 0xFF060810;     // the sidebar, the rail, the connect panel, the sign-in pitch
inline constexpr QRgb topBar = 0xB80B0E17;       // the compact top bar, over scrolled content
inline constexpr QRgb selectionBar = 0xF20B0F1A; // the location pickers' bottom bar
// Lines: frames, fields and chips; cards and the edges between panes; the strongest outlines.
inline constexpr QRgb border = 0x14FFFFFF;
inline constexpr QRgb borderSubtle = 0x0FFFFFFF;
inline constexpr QRgb borderStrong = 0x1FFFFFFF;
inline constexpr QRgb errorBorder = 0x99EF4444;    // a field whose entry is refused
inline constexpr QRgb keyErrorBorder = 0x8CEF4444; // the access key field when sign-in failed
// White tints on dark surfaces.
inline constexpr QRgb hover = 0x08FFFFFF;        // cards, navigation and settings rows
inline constexpr QRgb rowHover = 0x0AFFFFFF;     // list rows
inline constexpr QRgb controlHover = 0x0DFFFFFF; // icon and stepper buttons
inline constexpr QRgb controlFill = 0x0AFFFFFF;  // segmented controls, chips, presets, the idle status chip
inline constexpr QRgb pillFill = 0x08FFFFFF;
inline constexpr QRgb tileFill = 0x0FFFFFFF;    // the location card's icon tile
inline constexpr QRgb toggleTrack = 0x1AFFFFFF; // a switch that is off
inline constexpr QRgb handle = 0x33FFFFFF;      // the bottom sheet's grab handle
inline constexpr QRgb track = 0x0FFFFFFF;       // a progress bar's empty part
inline constexpr QRgb trackStrong = 0x14FFFFFF; // the update progress bar's empty part
inline constexpr QRgb onPrimary = 0xFFFFFFFF;   // on the primary colour: a switch's knob, the busy mark
inline constexpr QRgb brightText = 0xFFFFFFFF;  // figures that stand out of a card (the traffic used)
// Primary tints: what is selected, focused or highlighted.
inline constexpr QRgb selectedFill = 0x142B7FFF;     // a selected list row
inline constexpr QRgb selectedBorder = 0x402B7FFF;   // a selected row, a chosen chip, the add button
inline constexpr QRgb chipSelectedFill = 0x1A2B7FFF; // a chosen chip of the selection bar
inline constexpr QRgb navSelectedFill = 0x1F2B7FFF;  // the current navigation entry
inline constexpr QRgb navSelectedBorder = 0x552B7FFF;
inline constexpr QRgb tintedButtonFill = 0x1F2B7FFF;   // a square button tinted in the primary colour
inline constexpr QRgb presetSelectedFill = 0x242B7FFF; // the chosen preset of a value editor
inline constexpr QRgb cardSelectedBorder = 0x802B7FFF; // the selected membership card's ring
inline constexpr QRgb avatarFill = 0x262B7FFF;         // the account's initial in the sidebar
inline constexpr QRgb focusRing = 0x2E2B7FFF;          // the halo around a focused search field
inline constexpr QRgb keyFocusRing = 0x262B7FFF;       // the halo around the focused access key field
inline constexpr QRgb globeFill = 0x142B7FFF;          // a flag's place for any country
inline constexpr QRgb globeBorder = 0x332B7FFF;
inline constexpr QRgb selection = 0x592B7FFF;   // selected text
inline constexpr QRgb eyebrowText = 0xEB5BA3FF; // the accent, a little quieter, over a page's title
inline constexpr QRgb primaryGlow = 0x592B7FFF; // the primary button's shadow, a switch's glow
inline constexpr QRgb cardGlint = 0x992B7FFF;   // the middle of an accented card's top line, fading to cardGlintEdge
inline constexpr QRgb cardGlintEdge = 0x002B7FFF;
// Shadows and barriers; their opacity is set where they are drawn.
inline constexpr QRgb shadow = 0xFF000000;
inline constexpr QRgb scrim = 0xFF000000;      // behind sheets, dialogs and the update overlay
inline constexpr QRgb knobShadow = 0x40000000; // under a switch's knob and a segmented control's thumb
inline constexpr QRgb cardShadow = 0x99000000;
inline constexpr QRgb floatingShadow = 0xB3000000; // under the sign-in card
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
    Q_PROPERTY(QColor sidePane READ sidePane CONSTANT)
    Q_PROPERTY(QColor topBar READ topBar CONSTANT)
    Q_PROPERTY(QColor selectionBar READ selectionBar CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor borderSubtle READ borderSubtle CONSTANT)
    Q_PROPERTY(QColor borderStrong READ borderStrong CONSTANT)
    Q_PROPERTY(QColor errorBorder READ errorBorder CONSTANT)
    Q_PROPERTY(QColor keyErrorBorder READ keyErrorBorder CONSTANT)
    Q_PROPERTY(QColor hover READ hover CONSTANT)
    Q_PROPERTY(QColor rowHover READ rowHover CONSTANT)
    Q_PROPERTY(QColor controlHover READ controlHover CONSTANT)
    Q_PROPERTY(QColor controlFill READ controlFill CONSTANT)
    Q_PROPERTY(QColor pillFill READ pillFill CONSTANT)
    Q_PROPERTY(QColor tileFill READ tileFill CONSTANT)
    Q_PROPERTY(QColor toggleTrack READ toggleTrack CONSTANT)
    Q_PROPERTY(QColor handle READ handle CONSTANT)
    Q_PROPERTY(QColor track READ track CONSTANT)
    Q_PROPERTY(QColor trackStrong READ trackStrong CONSTANT)
    Q_PROPERTY(QColor onPrimary READ onPrimary CONSTANT)
    Q_PROPERTY(QColor brightText READ brightText CONSTANT)
    Q_PROPERTY(QColor selectedFill READ selectedFill CONSTANT)
    Q_PROPERTY(QColor selectedBorder READ selectedBorder CONSTANT)
    Q_PROPERTY(QColor chipSelectedFill READ chipSelectedFill CONSTANT)
    Q_PROPERTY(QColor navSelectedFill READ navSelectedFill CONSTANT)
    Q_PROPERTY(QColor navSelectedBorder READ navSelectedBorder CONSTANT)
    Q_PROPERTY(QColor tintedButtonFill READ tintedButtonFill CONSTANT)
    Q_PROPERTY(QColor presetSelectedFill READ presetSelectedFill CONSTANT)
    Q_PROPERTY(QColor cardSelectedBorder READ cardSelectedBorder CONSTANT)
    Q_PROPERTY(QColor avatarFill READ avatarFill CONSTANT)
    Q_PROPERTY(QColor focusRing READ focusRing CONSTANT)
    Q_PROPERTY(QColor keyFocusRing READ keyFocusRing CONSTANT)
    Q_PROPERTY(QColor globeFill READ globeFill CONSTANT)
    Q_PROPERTY(QColor globeBorder READ globeBorder CONSTANT)
    Q_PROPERTY(QColor selection READ selection CONSTANT)
    Q_PROPERTY(QColor eyebrowText READ eyebrowText CONSTANT)
    Q_PROPERTY(QColor primaryGlow READ primaryGlow CONSTANT)
    Q_PROPERTY(QColor cardGlint READ cardGlint CONSTANT)
    Q_PROPERTY(QColor cardGlintEdge READ cardGlintEdge CONSTANT)
    Q_PROPERTY(QColor shadow READ shadow CONSTANT)
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
    Q_PROPERTY(QColor knobShadow READ knobShadow CONSTANT)
    Q_PROPERTY(QColor cardShadow READ cardShadow CONSTANT)
    Q_PROPERTY(QColor floatingShadow READ floatingShadow CONSTANT)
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
    [[nodiscard]] static QColor sidePane() { return QColor::fromRgba(palette::sidePane); }
    [[nodiscard]] static QColor topBar() { return QColor::fromRgba(palette::topBar); }
    [[nodiscard]] static QColor selectionBar() { return QColor::fromRgba(palette::selectionBar); }
    [[nodiscard]] static QColor border() { return QColor::fromRgba(palette::border); }
    [[nodiscard]] static QColor borderSubtle() { return QColor::fromRgba(palette::borderSubtle); }
    [[nodiscard]] static QColor borderStrong() { return QColor::fromRgba(palette::borderStrong); }
    [[nodiscard]] static QColor errorBorder() { return QColor::fromRgba(palette::errorBorder); }
    [[nodiscard]] static QColor keyErrorBorder() { return QColor::fromRgba(palette::keyErrorBorder); }
    [[nodiscard]] static QColor hover() { return QColor::fromRgba(palette::hover); }
    [[nodiscard]] static QColor rowHover() { return QColor::fromRgba(palette::rowHover); }
    [[nodiscard]] static QColor controlHover() { return QColor::fromRgba(palette::controlHover); }
    [[nodiscard]] static QColor controlFill() { return QColor::fromRgba(palette::controlFill); }
    [[nodiscard]] static QColor pillFill() { return QColor::fromRgba(palette::pillFill); }
    [[nodiscard]] static QColor tileFill() { return QColor::fromRgba(palette::tileFill); }
    [[nodiscard]] static QColor toggleTrack() { return QColor::fromRgba(palette::toggleTrack); }
    [[nodiscard]] static QColor handle() { return QColor::fromRgba(palette::handle); }
    [[nodiscard]] static QColor track() { return QColor::fromRgba(palette::track); }
    [[nodiscard]] static QColor trackStrong() { return QColor::fromRgba(palette::trackStrong); }
    [[nodiscard]] static QColor onPrimary() { return QColor::fromRgba(palette::onPrimary); }
    [[nodiscard]] static QColor brightText() { return QColor::fromRgba(palette::brightText); }
    [[nodiscard]] static QColor selectedFill() { return QColor::fromRgba(palette::selectedFill); }
    [[nodiscard]] static QColor selectedBorder() { return QColor::fromRgba(palette::selectedBorder); }
    [[nodiscard]] static QColor chipSelectedFill() { return QColor::fromRgba(palette::chipSelectedFill); }
    [[nodiscard]] static QColor navSelectedFill() { return QColor::fromRgba(palette::navSelectedFill); }
    [[nodiscard]] static QColor navSelectedBorder() { return QColor::fromRgba(palette::navSelectedBorder); }
    [[nodiscard]] static QColor tintedButtonFill() { return QColor::fromRgba(palette::tintedButtonFill); }
    [[nodiscard]] static QColor presetSelectedFill() { return QColor::fromRgba(palette::presetSelectedFill); }
    [[nodiscard]] static QColor cardSelectedBorder() { return QColor::fromRgba(palette::cardSelectedBorder); }
    [[nodiscard]] static QColor avatarFill() { return QColor::fromRgba(palette::avatarFill); }
    [[nodiscard]] static QColor focusRing() { return QColor::fromRgba(palette::focusRing); }
    [[nodiscard]] static QColor keyFocusRing() { return QColor::fromRgba(palette::keyFocusRing); }
    [[nodiscard]] static QColor globeFill() { return QColor::fromRgba(palette::globeFill); }
    [[nodiscard]] static QColor globeBorder() { return QColor::fromRgba(palette::globeBorder); }
    [[nodiscard]] static QColor selection() { return QColor::fromRgba(palette::selection); }
    [[nodiscard]] static QColor eyebrowText() { return QColor::fromRgba(palette::eyebrowText); }
    [[nodiscard]] static QColor primaryGlow() { return QColor::fromRgba(palette::primaryGlow); }
    [[nodiscard]] static QColor cardGlint() { return QColor::fromRgba(palette::cardGlint); }
    [[nodiscard]] static QColor cardGlintEdge() { return QColor::fromRgba(palette::cardGlintEdge); }
    [[nodiscard]] static QColor shadow() { return QColor::fromRgba(palette::shadow); }
    [[nodiscard]] static QColor scrim() { return QColor::fromRgba(palette::scrim); }
    [[nodiscard]] static QColor knobShadow() { return QColor::fromRgba(palette::knobShadow); }
    [[nodiscard]] static QColor cardShadow() { return QColor::fromRgba(palette::cardShadow); }
    [[nodiscard]] static QColor floatingShadow() { return QColor::fromRgba(palette::floatingShadow); }
    // A colour of the palette or of a presenter at another opacity, for what
    // fades (a hover tint, a breathing glow) or wears its own colour's halo.
    Q_INVOKABLE [[nodiscard]] static QColor withAlpha(const QColor& color, qreal alpha);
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

// The easing curves of every animation, and the ones Qt names itself. The
// constants of back and elastic are Qt's defaults.
class KvCurves final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Assigned whole: `easing: KvCurves.emphasized`.
    Q_PROPERTY(QEasingCurve emphasized READ emphasized CONSTANT)
    Q_PROPERTY(QEasingCurve easeIn READ easeIn CONSTANT)
    Q_PROPERTY(QEasingCurve easeOut READ easeOut CONSTANT)
    Q_PROPERTY(QEasingCurve easeInOut READ easeInOut CONSTANT)
public:
    using QObject::QObject;
    // (0.16,1)(0.3,1), the standard ease-in (0.42,0)(1,1), ease-out
    // (0,0)(0.58,1) and ease-in-out (0.42,0)(0.58,1). Each lands exactly on
    // its end once within 1e-3 of it: Qt 6.4's software renderer ignores an
    // opacity change smaller than 1e-5, so a fade whose last frame came a hair
    // below 1 left its whole subtree blended, never culled, on every later
    // frame.
    [[nodiscard]] static QEasingCurve emphasized();
    [[nodiscard]] static QEasingCurve easeIn();
    [[nodiscard]] static QEasingCurve easeOut();
    [[nodiscard]] static QEasingCurve easeInOut();
    // The standard ease-in-out, for C++ callers (breathe).
    [[nodiscard]] static qreal easeInOutAt(qreal t);
};

} // namespace korvane
