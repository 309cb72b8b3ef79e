/*
 * Checks the icons from cache key to screen: how keys are written, that markup is assembled once,
 * that names map back to their enumerators, and what ends up drawn. The image tests call
 * renderIcon() directly and probe pixels, while the fixture test loads a QML snippet and reads
 * colours from a grab. The markup cache is shared by the whole process, so its size is compared
 * with an earlier reading rather than with a fixed number.
 */
#include "app/ui/widgets/icons.h"

#include "app/theme/tokens.h"
#include "app/ui/testing/render_test.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(KvIconCache, KeysWriteTheStrokeWidthWithAtLeastOneDecimal) {
    const struct {
        KvIcons icon;
        qreal width;
        const char* key;
    } cases[] = {
        {KvIcons::check, 2, "check@2.0"},
        {KvIcons::check, 1.8, "check@1.8"},
        {KvIcons::eyeOff, 1.75, "eyeOff@1.75"},
        {KvIcons::globe, 10, "globe@10.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(KvIconCache::key(c.icon, c.width), QString::fromLatin1(c.key));
    }
}

TEST(KvIconCache, OneEntryPerIconAndStrokeWidthAssembledOnce) {
    // The rise by two holds only if neither shuffle width was requested earlier in the process;
    // rendering shuffle at width 2 beforehand would already have added one of them.
    const qsizetype before = KvIconCache::size();
    const QString& thick = KvIconCache::markup(KvIcons::shuffle, 2);
    const QString& thin = KvIconCache::markup(KvIcons::shuffle, 1.8);
    EXPECT_EQ(KvIconCache::size(), before + 2);
    EXPECT_EQ(&KvIconCache::markup(KvIcons::shuffle, 2), &thick);
    EXPECT_EQ(KvIconCache::size(), before + 2);
    EXPECT_TRUE(thick.contains(QStringLiteral("stroke-width=\"2.0\"")));
    EXPECT_TRUE(thin.contains(QStringLiteral("stroke-width=\"1.8\"")));
    EXPECT_TRUE(thick.startsWith(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"")));
}

TEST(KvIcons, EveryIconHasMarkupAndANameThatLeadsBack) {
    EXPECT_EQ(allIcons().size(), 30u);
    for (KvIcons icon : allIcons()) {
        SCOPED_TRACE(iconName(icon).toStdString());
        EXPECT_FALSE(iconInnerMarkup(icon).isEmpty());
        // The round trip also catches two enumerators sharing a name, because the search returns
        // the first match.
        EXPECT_EQ(iconByName(iconName(icon)), icon);
        // Drawn strokes only, and something is drawn.
        const QImage image = renderIcon(icon, 2, Qt::white, 48);
        int drawn = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
            }
        }
        // The bounds are loose: more than 40 of the 2304 pixels rules out an empty image, and
        // fewer than 1152 rules out a filled shape.
        EXPECT_GT(drawn, 40);
        EXPECT_LT(drawn, 48 * 48 / 2);
    }
    EXPECT_FALSE(iconByName(QStringLiteral("nothing")));
}

TEST(KvIcons, TheKeyHasItsRingAtTheLowerLeftAndItsBitAtTheUpperRight) {
    // At 48 pixels a grid unit is 2 pixels: the ring of radius 11 centres on (17, 33).
    const QImage image = renderIcon(KvIcons::key, 2, Qt::white, 48);
    // Half opacity is the threshold, so faint antialiased edges do not count as ink.
    const auto inked = [&](int x, int y) { return qAlpha(image.pixel(x, y)) > 128; };
    // These points lie one radius left of the centre, 17 - 11 = 6, and one above it, 33 - 11 = 22.
    // The centre must stay clear because the ring is stroked, not filled.
    EXPECT_TRUE(inked(6, 33));
    EXPECT_TRUE(inked(17, 22));
    EXPECT_FALSE(inked(17, 33));
    // Where the ring of the mirrored key had its right edge.
    EXPECT_FALSE(inked(42, 15));
}

// The colour of the most opaque pixel of a grab within `rect`.
QColor strongest(const QImage& image, const QRect& rect) {
    QColor best(Qt::transparent);
    // Starting below zero lets the first pixel win even in an all-black area; on ties the earlier
    // pixel stays.
    int bestAlpha = -1;
    // QRect's bottom() and right() are the last row and column inside it, hence the inclusive
    // comparisons.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Over the black window, brightness stands for coverage.
            const int a = c.red() + c.green() + c.blue();
            if (a > bestAlpha) {
                bestAlpha = a;
                best = c;
            }
        }
    }
    return best;
}

class KvIconRender : public testing::RenderTest {};

TEST_F(KvIconRender, TakesTheSurroundingTextColourWithoutOneOfItsOwn) {
    // One icon has an ancestor with kvTextColor, one has neither that nor a colour, and one sets
    // its own. At size 40 they start 50 apart, so each sampled square holds a single icon.
    ASSERT_TRUE(render().loadSnippet(R"(
        Item {
            Item {
                property color kvTextColor: "#8893A8"
                KvIcon { objectName: "inherits"; icon: KvIcons.check; size: 40 }
            }
            KvIcon { objectName: "plain"; x: 50; icon: KvIcons.check; size: 40 }
            KvIcon { objectName: "own"; x: 100; icon: KvIcons.check; size: 40; color: "#EF4444" }
        })",
                                     {150, 40}));
    render().settle();
    const QImage image = render().grab();
    // A stroke of 2 grid units is about 3.3 units wide at size 40, enough for some pixels to be
    // fully covered and show the exact colour.
    EXPECT_EQ(strongest(image, {0, 0, 40, 40}), QColor::fromRgba(palette::mutedText));
    EXPECT_EQ(strongest(image, {50, 0, 40, 40}), QColor::fromRgba(palette::text));
    EXPECT_EQ(strongest(image, {100, 0, 40, 40}), QColor::fromRgba(palette::danger));
    EXPECT_EQ(render().geometryOf(QStringLiteral("own")), QRectF(100, 0, 40, 40));
}

} // namespace
} // namespace korvane
