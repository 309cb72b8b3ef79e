#include "app/ui/widgets/placeholders.h"

#include <QImage>
#include <gtest/gtest.h>

namespace korvane {
namespace {

// The alpha of the skeleton's fill along its middle row at cycle value v.
int alphaAt(qreal v, int x) {
    QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintSkeleton(painter, image.size(), 0, v);
    painter.end();
    return qAlpha(image.pixel(x, 10));
}

TEST(Skeleton, TheBrightBandSweepsLeftToRightOncePerCycle) {
    // At v the band's bright middle lies at x = 4v − 2 (−1 left edge, 1 right edge).
    const struct {
        qreal v;
        int brightX;
    } cases[] = {{0.25, 0}, {0.5, 100}, {0.75, 199}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_NEAR(alphaAt(c.v, c.brightX), 0x14, 1);
    }
    // Outside the band the end colour continues.
    EXPECT_NEAR(alphaAt(0, 100), 0x08, 1);
    EXPECT_NEAR(alphaAt(1, 100), 0x08, 1);
    EXPECT_LT(alphaAt(0.5, 10), alphaAt(0.5, 100));
}

} // namespace
} // namespace korvane
