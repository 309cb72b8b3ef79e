/*
 * Turns a connection status into colours and a label, and clock readings into animation phases,
 * then paints the button from them. The rings are blended pixel by pixel into a reused image that
 * becomes a texture, while the orbit and the core go through QPainter. Phases arrive as plain
 * numbers, so the drawing code keeps no clock. A negative or NaN ring phase means that no rings
 * are shown.
 */
#include "app/ui/components/power_button.h"

#include "app/i18n/i18n.h"
#include "app/ui/widgets/ambient_motion.h"
#include "app/ui/widgets/image_node.h"

#include <QConicalGradient>
#include <QEasingCurve>
#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSGImageNode>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace korvane {

namespace {

// Replaces the colour's own alpha rather than scaling it.
QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

} // namespace

PowerButtonLook PowerButtonRules::look(int status) const {
    // The range is checked before the cast, with error taken as the highest status value.
    const bool known = status >= 0 && status <= static_cast<int>(ConnectionStatus::error);
    return powerButtonLook(known ? static_cast<ConnectionStatus>(status) : ConnectionStatus::disconnected);
}

PowerButtonLook powerButtonLook(ConnectionStatus status) {
    const QColor blue(0x2B7FFF);
    const QColor accent(0x5BA3FF);
    switch (status) {
    case ConnectionStatus::disconnected:
        return {blue, korvane::tr("Connect"), accent, false, false};
    case ConnectionStatus::connecting:
        return {blue, korvane::tr("Disconnect"), withAlpha(accent, 0.6), false, true};
    case ConnectionStatus::connected:
        return {QColor(0x3DBA78), korvane::tr("Disconnect"), QColor(0x62D399), true, false};
    case ConnectionStatus::error:
        return {QColor(0xEF4444), korvane::tr("Connect"), accent, false, false};
    }
    return {};
}

CoreGradient coreGradient(const QColor& color, bool connected) {
    if (connected) {
        return {withAlpha(color, 0.32), withAlpha(color, 0.08)};
    }
    // fromRgba keeps the leading alpha byte, 0xE6 or about 0.9, which the plain QColor constructor
    // would ignore.
    return {withAlpha(color, 0.24), QColor::fromRgba(0xE6131927)};
}

qreal ringsPhase(qreal elapsedSeconds, qreal connectedAt) {
    // fmod keeps the sign of its first argument. Connected at 4 s, a reading of 10 s gives 6 / 2.4
    // = 2.5 and so phase 0.5, while a reading of 1 s gives -1.25 and so -0.25.
    return std::fmod((elapsedSeconds - connectedAt) / 2.4, 1.0);
}

qreal emphasised(qreal t) {
    // Built once, because the rings evaluate it for each circle they draw.
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.16, 1), QPointF(0.3, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(t);
}

qreal glowBreath(qreal elapsedSeconds) {
    constexpr qreal steps = 20;
    // A breath of 0.43 becomes 8.6 steps, rounds to 9 and returns 0.45.
    return std::round(breathe(elapsedSeconds, 2.6) * steps) / steps;
}

// ---------------------------------------------------------------- rings

namespace {

// Blends a circle stroked `width` wide in `color` into a premultiplied
// image, each pixel covered by the part of its row's one-pixel span that
// falls inside the stroke. QPainter's antialiased pen looks the same to a
// level or two, but it hands a circle this large to Qt's thread pool in
// dozens of pieces, and the wake-ups cost far more than the pixels.
void strokeCircle(QImage& image, QPointF centre, qreal radius, qreal width, const QColor& color) {
    const auto inner = static_cast<float>(radius - width / 2);
    const auto outer = static_cast<float>(radius + width / 2);
    // A pixel's span overlaps the stroke only where its centre lies within
    // half a pixel of it; the rounding of the span ends below adds the slack.
    const qreal reach = outer + 0.5;
    const qreal hollow = std::max<qreal>(0, inner - 0.5);
    const int top = std::max(0, static_cast<int>(std::floor(centre.y() - reach)));
    const int bottom = std::min(image.height() - 1, static_cast<int>(std::ceil(centre.y() + reach)));
    const float alpha = color.alphaF();
    const float red = color.redF() * alpha;
    const float green = color.greenF() * alpha;
    const float blue = color.blueF() * alpha;
    for (int y = top; y <= bottom; ++y) {
        const qreal dy = y + 0.5 - centre.y();
        if (std::abs(dy) > reach) {
            continue;
        }
        // Half-widths of this row's chord through the outer circle and through the hole. Rows that
        // miss the hole get 0, which makes the two arcs meet.
        const qreal across = std::sqrt(reach * reach - dy * dy);
        const qreal within = std::abs(dy) < hollow ? std::sqrt(hollow * hollow - dy * dy) : 0;
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The row's left and right arcs, as one span where they meet.
        const int leftFirst = std::max(0, static_cast<int>(std::floor(centre.x() - across)));
        const int leftLast = static_cast<int>(std::ceil(centre.x() - within));
        const int rightFirst = static_cast<int>(std::floor(centre.x() + within));
        const int rightLast = std::min(image.width() - 1, static_cast<int>(std::ceil(centre.x() + across)));
        // When the arcs meet, the first span runs the full width and the second starts past its
        // own end, so no pixel is blended twice.
        const bool joined = leftLast >= rightFirst;
        const std::pair<int, int> spans[] = {{leftFirst, joined ? rightLast : std::min(leftLast, image.width() - 1)},
                                             {joined ? rightLast + 1 : std::max(0, rightFirst), rightLast}};
        const auto rowDy = static_cast<float>(dy);
        for (const auto& [first, last] : spans) {
            for (int x = first; x <= last; ++x) {
                const float dx = static_cast<float>(x) + 0.5F - static_cast<float>(centre.x());
                const float d = std::sqrt(dx * dx + rowDy * rowDy);
                // With a stroke from 9 to 11, a pixel at distance 10.8 spans 10.3 to 11.3 and is
                // covered by 11 - 10.3 = 0.7. At distance 12 the result is -0.5, which is skipped.
                const float coverage = std::min(d + 0.5F, outer) - std::max(d - 0.5F, inner);
                if (coverage <= 0) {
                    continue;
                }
                const float k = std::min(coverage, 1.0F);
                const QRgb under = row[x];
                const float keep = 1 - alpha * k;
                // Source-over for premultiplied colour: the source channels already carry alpha,
                // so only the pixel underneath is scaled, by what the stroke leaves uncovered.
                // Adding 0.5 rounds to the nearest level.
                const auto mix = [&](float source, int dest) {
                    return std::min(static_cast<int>(source * k * 255 + static_cast<float>(dest) * keep + 0.5F), 255);
                };
                row[x] = qRgba(mix(red, qRed(under)), mix(green, qGreen(under)), mix(blue, qBlue(under)),
                               mix(alpha, qAlpha(under)));
            }
        }
    }
}

} // namespace

PowerRings::PowerRings(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag the scene graph would never call updatePaintNode().
    setFlag(ItemHasContents);
}

const QImage& PowerRings::draw(qreal scale) {
    const QSize pixels = (size() * scale).toSize();
    if (canvas_.size() != pixels) {
        canvas_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    // The buffer still holds the previous frame, or uninitialised memory when new, and the strokes
    // blend over what is there.
    canvas_.fill(Qt::transparent);
    if (t_ >= 0 && !std::isnan(t_)) {
        const QPointF centre(width() / 2 * scale, height() / 2 * scale);
        // At t = 0.75 the rings stand at 0.75 and, wrapped from 1.25, at 0.25, so one is fading
        // out while the other is still young.
        for (const qreal offset : {0.0, 0.5}) {
            qreal c = std::fmod(offset + t_, 1.0);
            if (c != 0 && c != 1) {
                c = emphasised(c);
            }
            // An eased value of 0.5 gives 1.225 times the radius at alpha 0.275. The alpha falls
            // to 0 as the ring reaches full size, so its restart at the small radius does not show
            // as a jump.
            const qreal r = (0.9 + 0.65 * c) * radius_;
            strokeCircle(canvas_, centre, r * scale, 1.2 * scale, withAlpha(color_, (1 - c) * 0.55));
        }
    }
    canvas_.setDevicePixelRatio(scale);
    return canvas_;
}

QImage PowerRings::image(qreal scale) {
    // A deep copy, because sharing canvas_'s buffer with the caller would force the next draw to
    // detach into a new allocation.
    return draw(scale).copy();
}

QSGNode* PowerRings::updatePaintNode(QSGNode* old, UpdatePaintNodeData* /*data*/) {
    const qreal scale = window()->effectiveDevicePixelRatio();
    // Returning null after deleting the old node takes the rings off screen, and it also avoids
    // making a texture from an empty image.
    if (t_ < 0 || std::isnan(t_) || (size() * scale).toSize().isEmpty()) {
        delete old;
        return nullptr;
    }
    QSGImageNode* node = ownedImageNode(old, *window(), QSGTexture::Nearest);
    node->setTexture(window()->createTextureFromImage(draw(scale)));
    node->setRect(boundingRect());
    return node;
}

void PowerRings::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The drawing depends on the size alone, so a mere move needs no new image.
    if (newGeometry.size() != oldGeometry.size()) {
        update();
    }
}

// ---------------------------------------------------------------- orbit

void PowerOrbit::paint(QPainter* painter) {
    // The inset leaves room for the pen, which reaches 1.5 units outside the arc's path.
    const QRectF square = boundingRect().adjusted(5, 5, -5, -5);
    if (square.isEmpty()) {
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    // Angles on screen, clockwise from three o'clock, in degrees.
    const qreal theta = std::fmod(t_, 1.0) * 360.0 - 90.0;
    const qreal sweep = 162.0;
    // Qt's conical gradient and arcs turn counter-clockwise; mirrored about
    // the horizontal axis through the centre, their angles read clockwise.
    painter->translate(square.center());
    painter->scale(1, -1);
    QConicalGradient gradient(QPointF(0, 0), theta);
    gradient.setColorAt(0, withAlpha(color_, 0));
    // 0.45 of a full turn is 162 degrees, the sweep below, so full colour falls exactly at the
    // head. The two values must change together. The stop just after it cuts to transparent
    // instead of fading over the rest of the circle.
    gradient.setColorAt(0.45, color_);
    gradient.setColorAt(0.4501, withAlpha(color_, 0));
    gradient.setColorAt(1, withAlpha(color_, 0));
    QPen pen(QBrush(gradient), 3, Qt::SolidLine, Qt::RoundCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const QRectF local(-square.width() / 2, -square.height() / 2, square.width(), square.height());
    // drawArc takes sixteenths of a degree, so the sweep is passed as 2592.
    painter->drawArc(local, static_cast<int>(std::lround(theta * 16)), static_cast<int>(std::lround(sweep * 16)));
}

// ---------------------------------------------------------------- core

void PowerCore::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal size = std::min(width(), height());
    const QPointF centre(width() / 2, height() / 2);
    const qreal r = size / 2;
    painter->setPen(Qt::NoPen);
    // An opaque disc goes down first because both gradient colours are translucent.
    painter->setBrush(QColor(0x131927));
    painter->drawEllipse(centre, r, r);

    const CoreGradient colours = coreGradient(color_, connected_);
    // The centre sits 0.3 r above the middle and the gradient reaches 1.5 r. The disc's lowest
    // point is 1.3 r away, about 0.87 of the way, so the outer colour is never quite reached.
    QRadialGradient gradient(centre - QPointF(0, 0.3 * r), 0.75 * size);
    gradient.setColorAt(0, colours.from);
    gradient.setColorAt(1, colours.to);
    painter->setBrush(gradient);
    painter->drawEllipse(centre, r, r);

    // The rim is drawn inside the circle, as a border of the core's box.
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(withAlpha(color_, connected_ ? 0.5 : 0.32), 1.2));
    // Insetting by half the pen width puts the rim's outer edge exactly on the disc's edge.
    painter->drawEllipse(centre, r - 0.6, r - 0.6);
}

} // namespace korvane
