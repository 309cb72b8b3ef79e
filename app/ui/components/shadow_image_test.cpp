#include "app/ui/components/shadow_image.h"

#include <gtest/gtest.h>

#include <numeric>

namespace korvane {
namespace {

TEST(ShadowImage, BoxesApproximateTheGaussian) {
    for (const qreal sigma : {1.0, 6.0, 12.0, 22.0}) {
        SCOPED_TRACE(sigma);
        const std::vector<int> boxes = gaussianBoxes(sigma);
        ASSERT_EQ(boxes.size(), 3u);
        // Each box of width w adds (w^2 - 1) / 12 to the variance.
        qreal variance = 0;
        for (const int w : boxes) {
            EXPECT_EQ(w % 2, 1);
            variance += (w * w - 1) / 12.0;
        }
        EXPECT_NEAR(std::sqrt(variance), sigma, 0.5);
    }
}

TEST(ShadowImage, BlurFallsOffFromTheShape) {
    const ShadowRequest request{40, 40, 8, 12, QColor::fromRgba(0x992B7FFF), 1};
    const QImage image = renderShadow(request);
    const int margin = shadowMargin(12);
    ASSERT_EQ(margin, 18);
    ASSERT_EQ(image.size(), QSize(76, 76));
    // Deep inside: the colour at its own alpha; premultiplied blue at 0x99.
    const QColor centre = image.pixelColor(38, 38);
    EXPECT_NEAR(centre.alpha(), 0x99, 2);
    EXPECT_NEAR(centre.blue(), 0xFF, 3);
    // Towards the edge of the image it fades to nothing, steadily.
    int previous = 256;
    for (int x = 38; x >= 0; x -= 4) {
        const int a = qAlpha(image.pixel(x, 38));
        EXPECT_LE(a, previous) << x;
        previous = a;
    }
    EXPECT_LE(qAlpha(image.pixel(0, 38)), 2);
    EXPECT_LE(qAlpha(image.pixel(0, 0)), 1);
    // The shape's edge sits at about half the alpha, symmetric on both sides.
    EXPECT_NEAR(qAlpha(image.pixel(margin, 38)), 0x99 / 2, 12);
    EXPECT_EQ(qAlpha(image.pixel(margin, 38)), qAlpha(image.pixel(75 - margin, 38)));
}

TEST(ShadowImage, WithoutBlurTheShapeIsCrisp) {
    const QImage image = renderShadow({20, 10, 0, 0, QColor(Qt::black), 2});
    ASSERT_EQ(image.size(), QSize(40, 20));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(image.pixel(39, 19)), 255);
}

TEST(ShadowImage, GeometryNineSlicesLargeBoxesAndSizesSmallOnes) {
    // The card's shadow: radius 14, blur 24, spread -12.
    const ShadowGeometry card = shadowGeometry(300, 200, 14, 24, -12, QColor::fromRgba(0x99000000));
    EXPECT_EQ(card.outset, 36 - 12);
    EXPECT_EQ(card.border, 2 * 36 + 2);
    const auto shared = parseShadowRequest(card.source.mid(QStringLiteral("image://kvshadow/").size()));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->width, 2 * (card.border - 36) + 2);
    EXPECT_EQ(shared->radius, 2);

    // Another large card shares the same image.
    EXPECT_EQ(shadowGeometry(500, 120, 14, 24, -12, QColor::fromRgba(0x99000000)).source, card.source);

    // Too small for the shared slices: an image of the box's own shape.
    const ShadowGeometry small = shadowGeometry(60, 40, 14, 24, -12, QColor::fromRgba(0x99000000));
    EXPECT_EQ(small.border, 0);
    const auto own = parseShadowRequest(small.source.mid(QStringLiteral("image://kvshadow/").size()));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->width, 36);
    EXPECT_EQ(own->height, 16);
}

TEST(ShadowImage, RequestsOutOfRangeAreRefused) {
    const char* const bad[] = {
        "",
        "10/10/2/4/ff000000",
        "10/10/2/4/ff000000/1/9",
        "-1/10/2/4/ff000000/1",
        "10/10/2/4/ff00000/1",
        "10/10/2/4/zz000000/1",
        "10/10/2/4/ff000000/0",
        "nan/10/2/4/ff000000/1",
        "9000/10/2/4/ff000000/1",
        "2000/2000/2/4/ff000000/4",
    };
    for (const char* id : bad) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(parseShadowRequest(QString::fromLatin1(id)));
    }
    const ShadowRequest r{24.5, 10, 3, 6, QColor::fromRgba(0x402B7FFF), 2};
    const auto back = parseShadowRequest(shadowRequestId(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 24.5);
    EXPECT_EQ(back->color.rgba(), r.color.rgba());
    EXPECT_EQ(back->dpr, 2);
}

TEST(ShadowImage, ProviderAnswersABadAddressWithATransparentPixel) {
    ShadowImageProvider provider;
    QSize size;
    const QImage image = provider.requestImage(QStringLiteral("../../etc/passwd"), &size, {});
    EXPECT_EQ(size, QSize(1, 1));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

} // namespace
} // namespace korvane
