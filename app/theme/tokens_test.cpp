#include "app/theme/tokens.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(KvText, EachStyleIsBuiltOnceAndDerivesOnlyWhatItsRowGives) {
    EXPECT_EQ(&KvText::heading(), &KvText::heading());
    struct Case {
        const char* name;
        const KvTextStyle& style;
        qreal size;
        int weight;
        qreal spacing;
        qreal lineHeight;
        QRgb color;
    };
    const Case cases[] = {
        {"display", KvText::display(), 28, 600, -0.8, 1.15, palette::text},
        {"heading keeps the base line height", KvText::heading(), 17, 600, -0.35, 1.3, palette::text},
        {"body keeps the base spacing", KvText::body(), 14.5, 500, -0.1, 1.3, palette::text},
        {"bodyMuted", KvText::bodyMuted(), 13.5, 400, -0.1, 1.5, palette::mutedText},
        {"label", KvText::label(), 10.5, 600, 1.5, 1.3, palette::faintText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.style.family(), QStringLiteral("Geist"));
        EXPECT_EQ(c.style.size(), c.size);
        EXPECT_EQ(c.style.weight(), c.weight);
        EXPECT_EQ(c.style.letterSpacing(), c.spacing);
        EXPECT_EQ(c.style.lineHeight(), c.lineHeight);
        EXPECT_EQ(c.style.color(), QColor::fromRgba(c.color));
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

TEST(KvToneColors, NeutralIsQuieterInIconTilesThanInPills) {
    EXPECT_EQ(KvToneColors::of(KvTone::neutral).foreground(), QColor::fromRgba(palette::secondaryText));
    EXPECT_EQ(KvToneColors::iconTile(KvTone::neutral).foreground(), QColor::fromRgba(palette::mutedText));
    EXPECT_EQ(KvToneColors::iconTile(KvTone::info), KvToneColors::of(KvTone::info));
    EXPECT_EQ(KvToneColors::of(KvTone::success).background(), QColor::fromRgba(0x1A3DBA78));
    EXPECT_EQ(KvToneColors::of(KvTone::neutral).border(), QColor(255, 255, 255, 0x14));
    EXPECT_EQ(KvToneRegistry::colors(99), KvToneColors::of(KvTone::neutral));
}

} // namespace
} // namespace korvane
