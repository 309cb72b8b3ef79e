/*
 * Checks the power button in two ways: functions that map status, colour and time to plain values,
 * and painted parts rendered into off-screen images whose pixels are probed. PowerOrbit and
 * PowerCore are drawn through paintAt, while PowerRings hands back its own image for a given pixel
 * scale. onCircle turns an angle into a position, and alphaNear reads the ink there with some
 * slack for rounding. Time goes in as a number, so no result depends on a running clock.
 */
#include "app/ui/components/power_button.h"

#include "app/ui/widgets/ambient_motion.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvane {
namespace {

template <typename Item>
QImage paintAt(Item& item, int side) {
    // The size must be set before paint, since the item is drawn directly, without a scene to lay
    // it out.
    item.setSize(QSizeF(side, side));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter);
    return image;
}

// The strongest alpha within two pixels of a point.
int alphaNear(const QImage& image, QPointF p) {
    // Pixels outside the image are skipped, so a point well off the image yields 0, the same as an
    // unpainted one.
    int best = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QPoint q(static_cast<int>(std::lround(p.x())) + dx, static_cast<int>(std::lround(p.y())) + dy);
            if (image.rect().contains(q)) {
                best = std::max(best, qAlpha(image.pixel(q)));
            }
        }
    }
    return best;
}

// A point on a circle; degrees clockwise from three o'clock, as on screen.
QPointF onCircle(QPointF centre, qreal radius, qreal degrees) {
    // Screen y grows downwards, so a positive angle turns clockwise: 90 degrees gives centre + (0,
    // radius), the six o'clock point.
    const qreal a = degrees * std::numbers::pi / 180;
    return centre + QPointF(radius * std::cos(a), radius * std::sin(a));
}

TEST(PowerButton, LookOfEveryStatus) {
    struct Case {
        ConnectionStatus status;
        QColor color;
        const char* label;
        QColor icon;
        bool connected;
        bool orbit;
    } const cases[] = {
        {ConnectionStatus::disconnected, QColor(0x2B7FFF), "Connect", QColor(0x5BA3FF), false, false},
        {ConnectionStatus::connecting, QColor(0x2B7FFF), "Disconnect", QColor::fromRgbF(0, 0, 0), false, true},
        {ConnectionStatus::connected, QColor(0x3DBA78), "Disconnect", QColor(0x62D399), true, false},
        {ConnectionStatus::error, QColor(0xEF4444), "Connect", QColor(0x5BA3FF), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PowerButtonLook look = powerButtonLook(c.status);
        EXPECT_EQ(look.color, c.color);
        EXPECT_EQ(look.label, QString::fromLatin1(c.label));
        EXPECT_EQ(look.connected, c.connected);
        EXPECT_EQ(look.orbit, c.orbit);
        // The connecting icon is translucent, so its RGB is compared exactly and its alpha within
        // 0.01; the icon in that table row is not read.
        if (c.status == ConnectionStatus::connecting) {
            EXPECT_EQ(look.iconColor.rgb(), QColor(0x5BA3FF).rgb());
            EXPECT_NEAR(look.iconColor.alphaF(), 0.6, 0.01);
        } else {
            EXPECT_EQ(look.iconColor, c.icon);
        }
    }
}

// Only the connected gradient ends in the shown colour, at alpha 0.08. The idle one ends in the
// fixed dark 0x131927 at alpha 0xE6, whatever colour is passed.
TEST(PowerButton, CoreGradientFollowsTheShownColour) {
    const CoreGradient idle = coreGradient(QColor(0x2B7FFF), false);
    EXPECT_NEAR(idle.from.alphaF(), 0.24, 0.01);
    EXPECT_EQ(idle.to.rgba(), 0xE6131927u);
    const CoreGradient on = coreGradient(QColor(0x3DBA78), true);
    EXPECT_NEAR(on.from.alphaF(), 0.32, 0.01);
    EXPECT_NEAR(on.to.alphaF(), 0.08, 0.01);
    EXPECT_EQ(on.to.rgb(), QColor(0x3DBA78).rgb());
}

// The arguments are the time now and the time of connection, with a period of 2.4 s. For the third
// case, 7.8 / 2.4 = 3.25, and dropping the whole turns leaves 0.25.
TEST(PowerButton, RingsPhaseStartsAtTheConnection) {
    EXPECT_DOUBLE_EQ(ringsPhase(10, 10), 0);
    EXPECT_NEAR(ringsPhase(11.2, 10), 0.5, 1e-9);
    EXPECT_NEAR(ringsPhase(10 + 2.4 * 3 + 0.6, 10), 0.25, 1e-9);
    EXPECT_LT(ringsPhase(9, 10), 0); // a clock reading from before: nothing drawn
}

TEST(PowerButton, GlowBreathStepsInTwentiethsAlongTheBreath) {
    for (const qreal t : {0.0, 0.3, 1.3, 2.6, 4.0, 7.9}) {
        const qreal b = glowBreath(t);
        // Rounding to the nearest twentieth can move the value by half a step at most, 0.025; the
        // 1e-9 absorbs floating-point error.
        EXPECT_NEAR(b, breathe(t, 2.6), 0.5 / 20 + 1e-9) << t;
        EXPECT_NEAR(b * 20, std::round(b * 20), 1e-9) << t;
    }
    EXPECT_EQ(glowBreath(0), 0);
    EXPECT_EQ(glowBreath(2.6), 1);
}

TEST(PowerButton, RingsAtAFixedTime) {
    // size 144: the control is 244.8 square, the core's radius 72.
    PowerRings rings;
    rings.setSize(QSizeF(245, 245));
    rings.setRadius(72);
    rings.setT(0);
    const QImage image = rings.image(1);
    const QPointF centre(122.5, 122.5);
    // At t = 0 one ring sits at 0.9 r, at its strongest; the other half a period on.
    EXPECT_GT(alphaNear(image, centre + QPointF(0.9 * 72, 0)), 90);
    // The ring's radius grows from 0.9 to 1.55 core radii as the eased phase goes from 0 to 1,
    // here from 64.8 to 111.6 pixels.
    const qreal second = (0.9 + 0.65 * emphasised(0.5)) * 72;
    const int secondAlpha = alphaNear(image, centre - QPointF(second, 0));
    EXPECT_GT(secondAlpha, 0);
    EXPECT_LT(secondAlpha, alphaNear(image, centre + QPointF(0.9 * 72, 0)));
    // Both probes, at 36 and about 117 pixels from the centre, stay clear of the rings' range even
    // with alphaNear's two-pixel reach.
    EXPECT_EQ(alphaNear(image, centre + QPointF(0.5 * 72, 0)), 0);
    EXPECT_EQ(alphaNear(image, centre + QPointF(1.62 * 72, 0)), 0);

    // A negative phase is what ringsPhase gives for a time before the connection. QImage equality
    // also compares size and format, so the result must be a full-size transparent image, not a
    // null one.
    rings.setT(-0.1);
    const QImage none = rings.image(1);
    EXPECT_EQ(none, [] {
        QImage empty(245, 245, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        return empty;
    }());
}

// The rings are drawn without QPainter: they must still look like its
// antialiased pen, at every phase and at a high pixel density, with no pixel
// blended twice.
TEST(PowerButton, RingsLookLikeAnAntialiasedPen) {
    const qreal radius = 72;
    const QColor green(0x3DBA78);
    for (const qreal scale : {1.0, 2.0}) {
        for (const qreal t : {0.0, 0.13, 0.37, 0.5, 0.71, 0.96}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << ", t " << t);
            // No colour is set, so the comparison with the green pen below also pins the rings'
            // own colour.
            PowerRings rings;
            rings.setRadius(radius);
            rings.setT(t);
            rings.setSize(QSizeF(245, 245));
            const int side = static_cast<int>(245 * scale);
            const QImage drawn = rings.image(scale);
            ASSERT_EQ(drawn.size(), QSize(side, side));
            double exact = 0; // the rings' area times their alpha
            QImage pen(side, side, QImage::Format_ARGB32_Premultiplied);
            pen.fill(Qt::transparent);
            {
                // Scaling the painter keeps the radius and the 1.2 pen width in logical pixels, so
                // at scale 2 the stroke covers four times as many pixels.
                QPainter painter(&pen);
                painter.scale(scale, scale);
                painter.setRenderHint(QPainter::Antialiasing);
                for (const qreal offset : {0.0, 0.5}) {
                    // The second ring runs half a period ahead and wraps: at t = 0.96 it is at
                    // 0.46, and at t = 0.5 it is back at 0. Zero bypasses the easing, so a
                    // restarting ring sits exactly at 0.9 radii.
                    qreal c = std::fmod(offset + t, 1.0);
                    if (c != 0) {
                        c = emphasised(c);
                    }
                    QColor colour = green;
                    colour.setAlphaF(static_cast<float>((1 - c) * 0.55));
                    painter.setPen(QPen(colour, 1.2));
                    const qreal r = (0.9 + 0.65 * c) * radius;
                    painter.drawEllipse(QPointF(122.5, 122.5), r, r);
                    // Circumference times stroke width times alpha, in device pixels. At c = 0 and
                    // scale 1 that is 2 * pi * 64.8 * 1.2 * 140, about 68,400.
                    exact += 2 * std::numbers::pi * r * 1.2 * scale * scale * std::round((1 - c) * 0.55 * 255);
                }
            }
            long inkDrawn = 0;
            int worst = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const QRgb a = drawn.pixel(x, y);
                    const QRgb b = pen.pixel(x, y);
                    inkDrawn += qAlpha(a);
                    // The total alone could hide errors that cancel out, so the largest difference
                    // in a single pixel is tracked as well.
                    worst = std::max({worst, std::abs(qAlpha(a) - qAlpha(b)), std::abs(qGreen(a) - qGreen(b))});
                }
            }
            // The stroke's area in ink (the pen itself puts down about 3 %
            // less; faint rings round off by a few per cent), and no pixel
            // far from the pen's.
            EXPECT_NEAR(static_cast<double>(inkDrawn) / exact, 1.0, 0.08);
            EXPECT_LE(worst, 32);
        }
    }
}

// The tail starts at t * 360 - 90 degrees, so t = 0.8 gives 198. The comet brightens from there to
// its head 162 degrees further on, and the probes at 6, 81 and 160 degrees sample its start,
// middle and end.
TEST(PowerButton, OrbitHeadWhereThePhasePutsIt) {
    PowerOrbit orbit;
    const QPointF centre(72, 72);
    const qreal r = 67; // a 144 square inset by 5
    struct Case {
        qreal t;
        qreal tailDegrees; // where the comet starts, clockwise from three o'clock
    } const cases[] = {{0, -90}, {0.25, 0}, {0.5, 90}, {0.8, 198}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        orbit.setT(c.t);
        const QImage image = paintAt(orbit, 144);
        const int head = alphaNear(image, onCircle(centre, r, c.tailDegrees + 160));
        const int middle = alphaNear(image, onCircle(centre, r, c.tailDegrees + 81));
        const int tail = alphaNear(image, onCircle(centre, r, c.tailDegrees + 6));
        EXPECT_GT(head, 200);
        EXPECT_GT(middle, 60);
        EXPECT_LT(middle, head);
        EXPECT_LT(tail, 50);
        // Nothing outside the comet's 162 degrees.
        EXPECT_EQ(alphaNear(image, onCircle(centre, r, c.tailDegrees + 200)), 0);
        // 300 degrees past the tail is also 60 degrees before it, so this probes the gap behind
        // the comet, as the one above probes the gap ahead.
        EXPECT_EQ(alphaNear(image, onCircle(centre, r, c.tailDegrees + 300)), 0);
    }
}

TEST(PowerButton, CorePaintsTheRaisedSurfaceUnderTheGradient) {
    PowerCore core;
    core.setColor(QColor(0x3DBA78));
    core.setConnected(true);
    const QImage image = paintAt(core, 144);
    const QColor centre = image.pixelColor(72, 72);
    // The gradient's own colours are translucent when connected, so full opacity here shows that a
    // solid surface lies beneath them.
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_GT(centre.green(), centre.red()); // green tint over #131927
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0); // outside the circle
}

} // namespace
} // namespace korvane
