#include "app/ui/components/shadow_image.h"

#include <QPainter>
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
    const ShadowRequest request{40, 40, 8, 12, QColor::fromRgba(0x992B7FFF)};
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
    const QImage image = renderShadow({20, 10, 0, 0, QColor(Qt::black)});
    ASSERT_EQ(image.size(), QSize(20, 10));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(image.pixel(19, 9)), 255);
}

TEST(ShadowImage, LargeShapesShareOneImageSmallOnesGetTheirOwn) {
    // The card's shadow: radius 14 - 12, blur 24; the margin is 36.
    const QColor black = QColor::fromRgba(0x99000000);
    const ShadowSlices card = shadowSlices({276 + 72, 176 + 72}, 2, 24, black);
    EXPECT_EQ(card.border, 2 * 36 + 2);
    EXPECT_EQ(card.request.width, 2 * (card.border - 36) + 2);
    const ShadowSlices other = shadowSlices({476 + 72, 96 + 72}, 2, 24, black);
    EXPECT_EQ(other.request.width, card.request.width);
    EXPECT_EQ(other.request.height, card.request.height);

    const ShadowSlices small = shadowSlices({36 + 72, 16 + 72}, 2, 24, black);
    EXPECT_EQ(small.border, 0);
    EXPECT_EQ(small.request.width, 36);
    EXPECT_EQ(small.request.height, 16);
}

TEST(ShadowImage, NineSlicedMatchesABlurOfTheWholeShape) {
    // Painting a large shadow from the shared slices gives what blurring the
    // whole shape at once gives, up to rounding.
    const QSizeF outer(300 + 36, 160 + 36);
    QImage sliced(outer.toSize(), QImage::Format_ARGB32_Premultiplied);
    sliced.fill(Qt::transparent);
    {
        QPainter p(&sliced);
        paintShadow(p, QRectF(QPointF(0, 0), outer), 10, 12, QColor(Qt::black));
    }
    const QImage whole = renderShadow({300, 160, 10, 12, QColor(Qt::black)});
    ASSERT_EQ(whole.size(), sliced.size());
    int worst = 0;
    for (int y = 0; y < whole.height(); y += 3) {
        for (int x = 0; x < whole.width(); x += 3) {
            worst = std::max(worst, std::abs(qAlpha(whole.pixel(x, y)) - qAlpha(sliced.pixel(x, y))));
        }
    }
    EXPECT_LE(worst, 6);
}

TEST(ShadowImage, NothingIsDrawnForEmptyOrHugeBoxes) {
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintShadow(p, QRectF(0, 0, 0, 10), 4, 8, QColor(Qt::black));
    paintShadow(p, QRectF(0, 0, 100000, 10), 4, 8, QColor(Qt::black));
    p.end();
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0);
}

} // namespace
} // namespace korvane
