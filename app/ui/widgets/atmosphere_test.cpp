#include "app/ui/widgets/atmosphere.h"

#include "app/theme/tokens.h"
#include "app/ui/testing/render_test.h"

#include <QImage>
#include <gtest/gtest.h>

namespace korvane {
namespace {

QImage paintedGrid(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintGrid(painter, size);
    return image;
}

TEST(Atmosphere, GridLinesLieOnTheCentreEvery32PixelsAndStopAtItsHeight) {
    const QImage grid = paintedGrid({400, 900});
    // Vertical lines at x = 8, 40, ..., 200 (the centre), ... 392; nothing between.
    for (int x = 0; x < 400; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(qAlpha(grid.pixel(x, 20)) > 0, x % 32 == 8);
    }
    // Horizontal lines at y = 0, 32, ... below 520; nothing from 520 down.
    EXPECT_GT(qAlpha(grid.pixel(100, 32)), 0);
    EXPECT_GT(qAlpha(grid.pixel(200, 256)), 0);
    EXPECT_EQ(qAlpha(grid.pixel(100, 250)), 0);
    for (int y = 520; y < 900; ++y) {
        for (int x = 0; x < 400; ++x) {
            if (qAlpha(grid.pixel(x, y)) != 0) {
                FAIL() << "drawn at " << x << "," << y;
            }
        }
    }
    // The grid fades away from the top centre: white at 0x0A there.
    EXPECT_EQ(qAlpha(grid.pixel(200, 0)), 0x0A);
    EXPECT_LT(qAlpha(grid.pixel(8, 400)), qAlpha(grid.pixel(200, 20)));
}

TEST(Atmosphere, HaloGeometryFollowsThePhase) {
    const HaloGeometry atZero = haloGeometry({400, 900}, 0);
    EXPECT_DOUBLE_EQ(atZero.r, 520);
    EXPECT_DOUBLE_EQ(atZero.h, 364);
    EXPECT_NEAR(atZero.centre.x(), 0.42 * 400, 1e-9);
    EXPECT_NEAR(atZero.centre.y(), -24 * std::sin(0.6) + 10 - 0.12 * 364, 1e-9);
    // Wide windows: r follows 1.25 W, h is capped at 0.75 H.
    const HaloGeometry wide = haloGeometry({1280, 720}, 0);
    EXPECT_DOUBLE_EQ(wide.r, 1600);
    EXPECT_DOUBLE_EQ(wide.h, 540);
    // A full phase comes back to the start.
    const HaloGeometry atOne = haloGeometry({400, 900}, 1);
    EXPECT_NEAR(atOne.r, atZero.r, 1e-9);
    EXPECT_NEAR(atOne.centre.x(), atZero.centre.x(), 1e-9);
}

// The halo as a GPU draws it: the disc stretched over its ellipse.
QImage stretchedHalo(QSize size, qreal phase, const QColor& color) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(haloRect(image.size(), phase), haloImage(256, color, 1));
    return image;
}

// The halo as the software renderer draws it: its picture at its place.
QImage pictureHalo(QSize size, qreal phase, const QColor& color, qreal strength = 1) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const HaloPicture picture = haloPicture(size, phase, color, strength, 1);
    QPainter painter(&image);
    painter.drawImage(picture.shown.topLeft(), picture.image);
    return image;
}

// The largest difference of one channel, alpha included, between two images.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

TEST(Atmosphere, HaloIsBrightestNearItsCentreAndFadesOut) {
    const QImage image = pictureHalo({400, 900}, 0, QColor::fromRgba(palette::primary));
    // At phase 0 the centre lies at x = 168, above the top edge: the top row
    // is at a fraction d of the radius 0.62 h, inside the first gradient stop.
    const HaloGeometry g = haloGeometry(image.size(), 0);
    const int centreX = 168;
    const double d = -g.centre.y() / (0.62 * g.h);
    EXPECT_NEAR(qAlpha(image.pixel(centreX, 0)), 255 * (0.3 - 0.2 * d / 0.45), 1);
    EXPECT_EQ(qAlpha(image.pixel(centreX, 899)), 0);
    EXPECT_GT(qAlpha(image.pixel(centreX, 0)), qAlpha(image.pixel(centreX, 150)));
    // The ellipse is 1.24 r wide and 1.24 h high about the centre.
    const QRectF ellipse = haloRect(image.size(), 0);
    EXPECT_NEAR(ellipse.center().x(), g.centre.x(), 1e-9);
    EXPECT_NEAR(ellipse.center().y(), g.centre.y(), 1e-9);
    EXPECT_NEAR(ellipse.width(), 1.24 * g.r, 1e-9);
    EXPECT_NEAR(ellipse.height(), 1.24 * g.h, 1e-9);
}

TEST(Atmosphere, TheHaloLooksTheSameStretchedOrDrawnPixelForPixel) {
    struct Case {
        QSize size;
        qreal phase;
    };
    const Case cases[] = {{{400, 900}, 0}, {{400, 900}, 0.3}, {{1280, 720}, 0.65}, {{320, 640}, 0.9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width() << "x" << c.size.height() << " at " << c.phase);
        for (const QColor& color : {KvPalette::primary(), KvPalette::connected()}) {
            EXPECT_LE(largestDifference(stretchedHalo(c.size, c.phase, color), pictureHalo(c.size, c.phase, color)), 2);
        }
    }
}

TEST(Atmosphere, TheHalosPictureCoversOnlyWhatShowsOnTheCanvas) {
    const QSizeF size(1280, 720);
    const QRectF ellipse = haloRect(size, 0.3);
    for (const qreal scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        const HaloPicture picture = haloPicture(size, 0.3, KvPalette::primary(), 1, scale);
        // Cut at the canvas's top and sides, whole device pixels, one image
        // pixel to a device pixel.
        EXPECT_EQ(picture.shown.top(), 0);
        EXPECT_EQ(picture.shown.left(), 0);
        EXPECT_EQ(picture.shown.right(), 1280);
        EXPECT_NEAR(picture.shown.bottom(), ellipse.bottom(), 1 / scale);
        EXPECT_EQ(QSizeF(picture.image.size()), picture.shown.size() * scale);
        EXPECT_EQ(picture.image.devicePixelRatio(), scale);
    }
    // Off the canvas, or on none, there is nothing to draw.
    EXPECT_TRUE(haloPicture({1280, 0}, 0, KvPalette::primary(), 1, 1).image.isNull());
    EXPECT_TRUE(haloPicture({0, 0}, 0, KvPalette::primary(), 1, 1).image.isNull());
}

class AtmosphereRender : public testing::RenderTest {};

TEST_F(AtmosphereRender, ConnectingTurnsTheHaloGreenOver900msAndLowersItsStrengthAtOnce) {
    ASSERT_TRUE(render().loadSnippet(R"(
        Atmosphere {}
    )",
                                     {400, 900}));
    QQuickItem* atmosphere = render().root();
    QObject* halo = atmosphere->findChildren<HaloPainter*>().value(0);
    ASSERT_NE(halo, nullptr);
    EXPECT_EQ(halo->property("color").value<QColor>(), KvPalette::primary());

    atmosphere->setProperty("connected", true);
    render().advance(std::chrono::milliseconds(16));
    EXPECT_DOUBLE_EQ(halo->property("strength").toDouble(), 0.85);
    render().advance(std::chrono::milliseconds(400));
    const QColor midway = halo->property("color").value<QColor>();
    EXPECT_NE(midway, KvPalette::primary());
    EXPECT_NE(midway, KvPalette::connected());
    render().advance(std::chrono::milliseconds(600));
    EXPECT_EQ(halo->property("color").value<QColor>(), KvPalette::connected());
}

TEST_F(AtmosphereRender, ATickMovesTheCachedHaloAndRedrawsNothingOutsideIt) {
    struct Case {
        QSize size;
        qreal from;
    };
    // The narrowest halo (a tall phone) and a wide window, each where the
    // halo breathes fastest and where it sways.
    const Case cases[] = {{{400, 900}, 0.3}, {{400, 900}, 0.05}, {{1280, 720}, 0.3}, {{1280, 720}, 0.65}};
    constexpr qreal tick = 1.0 / 840; // 33.3 ms of a 28 s drift
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width() << "x" << c.size.height() << " from " << c.from);
        // Atmosphere's layers without its ticker: the ticker's binding would
        // set the phase back at its next tick, whenever that lands between
        // two grabs.
        ASSERT_TRUE(render().loadSnippet(R"(
            Rectangle {
                color: "#0B0F17"
                HaloPainter { anchors.fill: parent }
                GridPainter { anchors.fill: parent }
            }
        )",
                                         c.size));
        auto* halo = render().root()->findChildren<HaloPainter*>().value(0);
        ASSERT_NE(halo, nullptr);
        // Drawn exactly at a phase: from far away, so the jump is drawn.
        const auto exactly = [&](qreal phase) {
            halo->setPhase(phase + 0.5);
            (void)render().grab();
            halo->setPhase(phase);
            return render().grab();
        };
        const QImage start = exactly(c.from);
        const int drawn = halo->imagesDrawn();

        // Ticks go undrawn while the halo moves too little to see, and
        // are drawn after a few of them.
        int ticks = 1;
        QImage shown;
        for (; ticks <= 30; ++ticks) {
            halo->setPhase(c.from + ticks * tick);
            shown = render().grab();
            if (shown != start) {
                break;
            }
        }
        ASSERT_LE(ticks, 30) << "the halo never moved";
        EXPECT_GE(ticks, 2);
        // The ticks left undrawn drew nothing, the one shown drew it once.
        EXPECT_EQ(halo->imagesDrawn(), drawn + 1);
        // Nothing outside the halo's bounds changed.
        const QRect halos = haloRect(c.size, c.from).united(haloRect(c.size, c.from + ticks * tick)).toAlignedRect();
        for (int y = 0; y < c.size.height(); ++y) {
            for (int x = 0; x < c.size.width(); ++x) {
                if (start.pixel(x, y) != shown.pixel(x, y)) {
                    ASSERT_TRUE(halos.contains(x, y)) << "changed at " << x << "," << y;
                }
            }
        }
        // The frames left as they were lay within two colour levels of the
        // exact ones.
        for (int k = 1; k < ticks; ++k) {
            EXPECT_LE(largestDifference(start, exactly(c.from + k * tick)), 2) << "after " << k << " ticks";
        }
        // A new colour draws it again, without a move.
        const int before = halo->imagesDrawn();
        halo->setColor(KvPalette::connected());
        ASSERT_FALSE(render().grab().isNull());
        EXPECT_EQ(halo->imagesDrawn(), before + 1);
    }
}

} // namespace
} // namespace korvane
