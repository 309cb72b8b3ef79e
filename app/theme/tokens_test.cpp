#include "app/theme/tokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

namespace korvane {
namespace {

// All but mono derive from one base (Geist, letter spacing -0.1, line
// height 1.3, the text colour): what a style's row leaves out is the base's.
TEST(KvText, EachStyleIsBuiltOnceAndDerivesOnlyWhatItsRowGives) {
    EXPECT_EQ(&KvText::heading(), &KvText::heading());
    struct Case {
        const char* name;
        const KvTextStyle& style;
        bool baseSpacing;
        bool baseLineHeight;
        bool baseColor;
    };
    const Case cases[] = {
        {"display", KvText::display(), false, false, true}, {"title", KvText::title(), false, false, true},
        {"heading", KvText::heading(), false, true, true},  {"bodyStrong", KvText::bodyStrong(), false, true, true},
        {"body", KvText::body(), true, true, true},         {"bodyMuted", KvText::bodyMuted(), true, false, false},
        {"small", KvText::small(), true, true, false},      {"micro", KvText::micro(), true, true, false},
        {"label", KvText::label(), false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.style.family(), QStringLiteral("Geist"));
        ASSERT_TRUE(c.style.hasSize());
        ASSERT_TRUE(c.style.hasLineHeight());
        if (c.baseSpacing) {
            EXPECT_EQ(c.style.letterSpacing(), -0.1);
        }
        if (c.baseLineHeight) {
            EXPECT_EQ(c.style.lineHeight(), 1.3);
        }
        if (c.baseColor) {
            EXPECT_EQ(c.style.color(), QColor::fromRgba(palette::text));
        }
        EXPECT_EQ(c.style.lineHeightPixels(), c.style.size() * c.style.lineHeight());
    }
}

TEST(KvText, MonoTakesSizeAndLineHeightFromItsCaller) {
    const KvTextStyle& mono = KvText::mono();
    EXPECT_EQ(mono.family(), QStringLiteral("Geist Mono"));
    EXPECT_FALSE(mono.hasSize());
    EXPECT_FALSE(mono.hasLineHeight());
    EXPECT_EQ(mono.letterSpacing(), 0);
    const KvTextStyle counts = mono.withSize(11.5).withColor(QColor::fromRgba(palette::faintText));
    EXPECT_EQ(counts.size(), 11.5);
    EXPECT_EQ(counts.family(), QStringLiteral("Geist Mono"));
    // Fractional sizes become point sizes: 14.5 px at 96 dpi is 10.875 pt.
    EXPECT_NEAR(KvText::body().font().pointSizeF() * 96 / 72, 14.5, 0.01);
}

// Icon tiles take each tone's triple as the pills do, but for a quieter
// foreground in the neutral tone; an unknown tone is neutral.
TEST(KvToneColors, NeutralIsQuieterInIconTilesThanInPills) {
    for (const KvTone tone : {KvTone::success, KvTone::warning, KvTone::danger, KvTone::info, KvTone::purple}) {
        SCOPED_TRACE(static_cast<int>(tone));
        EXPECT_EQ(KvToneColors::iconTile(tone), KvToneColors::of(tone));
    }
    const KvToneColors pill = KvToneColors::of(KvTone::neutral);
    const KvToneColors tile = KvToneColors::iconTile(KvTone::neutral);
    EXPECT_EQ(pill.foreground(), QColor::fromRgba(palette::secondaryText));
    EXPECT_EQ(tile.foreground(), QColor::fromRgba(palette::mutedText));
    EXPECT_EQ(tile.background(), pill.background());
    EXPECT_EQ(tile.border(), pill.border());
    EXPECT_EQ(KvToneRegistry::colors(99), pill);
    EXPECT_EQ(KvToneRegistry::iconTileColors(-1), tile);
}

// From primary to faint, each text colour stands out less from the
// background than the one before it (contrast as WCAG defines it).
TEST(Palette, TextColoursStepDownInContrastWithTheBackground) {
    const auto luminance = [](QRgb rgb) {
        const auto linear = [](int channel) {
            const double c = channel / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
    };
    const auto contrast = [&](QRgb rgb) { return (luminance(rgb) + 0.05) / (luminance(palette::background) + 0.05); };
    const QRgb steps[] = {palette::text, palette::secondaryText, palette::mutedText, palette::faintText,
                          palette::background};
    for (std::size_t i = 1; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(contrast(steps[i - 1]), contrast(steps[i]));
    }
}

} // namespace
} // namespace korvane
