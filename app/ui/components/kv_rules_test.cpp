/*
 * Checks the component rules with tables of inputs and expected results, chosen around the limits
 * where a rule changes. Most tests call the free functions directly; a KvRules object is made only
 * for integers outside an enumeration, and no QML engine is needed.
 */
#include "app/ui/components/kv_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvane {
namespace {

// The four rows are all combinations of the two flags, so a change in their precedence shows up
// here.
TEST(KvRules, ButtonHeightsAndPaddingByFlags) {
    struct Case {
        bool large;
        bool small;
        qreal height;
        qreal padding;
        qreal font;
    } const cases[] = {
        {false, false, 46, 22, 15},
        {true, false, 52, 22, 15},
        {false, true, 40, 16, 13.5},
        {true, true, 52, 16, 13.5}, // large wins the height, small keeps padding and text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "large " << c.large << " small " << c.small);
        const ButtonMetrics m = buttonMetrics(c.large, c.small);
        EXPECT_EQ(m.height, c.height);
        EXPECT_EQ(m.paddingX, c.padding);
        EXPECT_EQ(m.fontSize, c.font);
    }
}

TEST(KvRules, ButtonOpacityWithoutAction) {
    EXPECT_EQ(buttonOpacity(KvButtonVariant::primary, true), 1.0);
    EXPECT_EQ(buttonOpacity(KvButtonVariant::ghost, false), 0.5);
    EXPECT_EQ(buttonOpacity(KvButtonVariant::danger, false), 0.5);
    // Success is the exception: it stays fully opaque without an action.
    EXPECT_EQ(buttonOpacity(KvButtonVariant::success, false), 1.0);
    EXPECT_TRUE(buttonLook(KvButtonVariant::primary).shadow);
    EXPECT_FALSE(buttonLook(KvButtonVariant::success).shadow);
    // Values from QML outside the enumeration fall back to primary.
    EXPECT_EQ(KvRules().buttonLook(7).fill, QColor(0x2B7FFF));
    // An empty label marks the default pill, which is returned instead of casting an unknown
    // status.
    EXPECT_TRUE(KvRules().statusPill(9).label.isEmpty());
}

// Widths 24 and 24.5 sit on either side of the radius step. Heights are products such as 0.7 * 24
// and get a floating-point tolerance, while the radii are literals and must match exactly.
TEST(KvRules, FlagHeightAndRadius) {
    struct Case {
        qreal width;
        qreal height;
        qreal radius;
    } const cases[] = {{24, 16.8, 2.5}, {24.5, 17.15, 4}, {16, 11.2, 2.5}, {40, 28, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const FlagMetrics m = flagMetrics(c.width);
        EXPECT_DOUBLE_EQ(m.height, c.height);
        EXPECT_EQ(m.radius, c.radius);
    }
}

// The values 0.1 and 0.25 are the inclusive ends of red and amber, and 0.2501 lies just past the
// second. 1.7 and -0.4 show the clamping to 1 and 0, and NaN must act like an empty bar.
TEST(KvRules, ProgressGradientByClampedValue) {
    const QColor red(0xEF4444), amber(0xE59A30), blue(0x2B7FFF);
    struct Case {
        qreal value;
        qreal fraction;
        QColor from;
        QColor to;
    } const cases[] = {
        {0.1, 0.1, red, QColor(0xF97A7A)},        {0.25, 0.25, amber, QColor(0xF5B977)},
        {0.2501, 0.2501, blue, QColor(0x5BA3FF)}, {1.7, 1.0, blue, QColor(0x5BA3FF)},
        {-0.4, 0.0, red, QColor(0xF97A7A)},       {std::numeric_limits<qreal>::quiet_NaN(), 0.0, red, QColor(0xF97A7A)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const ProgressFill fill = progressFill(c.value);
        EXPECT_DOUBLE_EQ(fill.fraction, c.fraction);
        EXPECT_EQ(fill.from, c.from);
        EXPECT_EQ(fill.to, c.to);
    }
}

// The products before rounding are 22.08, 17.48, 18.4 and 19.32.
TEST(KvRules, IconTileIconSizes) {
    EXPECT_EQ(iconTileIconSize(48), 22);
    EXPECT_EQ(iconTileIconSize(38), 17);
    EXPECT_EQ(iconTileIconSize(40), 18);
    EXPECT_EQ(iconTileIconSize(42), 19);
}

// The expected texts are the English source strings, so the test needs tr to return them
// untranslated.
TEST(KvRules, StatusPillTextsAndTones) {
    struct Case {
        MembershipStatus status;
        const char* text;
        KvTone tone;
    } const cases[] = {
        {MembershipStatus::active, "Active", KvTone::success},
        {MembershipStatus::expiring, "Expiring soon", KvTone::warning},
        {MembershipStatus::expired, "Expired", KvTone::danger},
        {MembershipStatus::suspended, "Suspended", KvTone::danger},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PillSpec pill = statusPill(c.status);
        EXPECT_EQ(pill.label, QString::fromUtf8(c.text));
        EXPECT_EQ(pill.tone, c.tone);
        EXPECT_TRUE(pill.dense);
    }
}

TEST(KvRules, SegmentedIndexFallsBackToTheFirst) {
    // The list mixes strings and a number because the lookup compares QVariants, whatever type
    // they hold.
    const QVariantList values{QStringLiteral("sticky"), QStringLiteral("rotating"), 3};
    EXPECT_EQ(segmentedIndex(values, QStringLiteral("rotating")), 1);
    EXPECT_EQ(segmentedIndex(values, 3), 2);
    EXPECT_EQ(segmentedIndex(values, QStringLiteral("other")), 0);
    // An empty list also gives 0, although no item has that index.
    EXPECT_EQ(segmentedIndex({}, 1), 0);
}

} // namespace
} // namespace korvane
