/*
 * Draws a busy spinner and a shimmering placeholder box. Two free functions do the drawing from
 * plain values, and two painted items hold those values as QML properties. A setter given a new
 * value stores it, emits its signal and requests a repaint, which later reaches paint() with the
 * item's current size; an equal value does nothing.
 */
#include "app/ui/widgets/placeholders.h"

#include "app/theme/tokens.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace korvane {

void paintSpinner(QPainter& painter, qreal size, const QColor& color, qreal strokeWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor faint = color;
    // Scales the colour's own alpha, so a colour at 0.5 gets a ring at 0.11.
    faint.setAlphaF(color.alphaF() * 0.22f);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(faint, strokeWidth));
    // The inset of 1 fits half the default stroke of 2. For size 24 the radius is 11, the same
    // circle as the arc's 22 pixel box.
    const qreal r = size / 2 - 1;
    painter.drawEllipse(QPointF(size / 2, size / 2), r, r);
    QPen arc(color, strokeWidth);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt's angles run counter-clockwise from three o'clock, in 1/16 degree.
    painter.drawArc(QRectF(1, 1, size - 2, size - 2), 90 * 16, -90 * 16);
    painter.restore();
}

void paintSkeleton(QPainter& painter, QSizeF size, qreal radius, qreal value) {
    const qreal w = size.width();
    // The band runs from x = 4v − 3 to 4v − 1, with −1 the left edge and 1 the right.
    const auto toPixels = [w](qreal x) { return (x + 1) / 2 * w; };
    // At width 200 the band covers 0 to 200 for value 0.5, −200 to 0 for value 0 and 200 to 400
    // for value 1, so a cycle starts and ends with the band outside the box.
    QLinearGradient gradient(QPointF(toPixels(4 * value - 3), 0), QPointF(toPixels(4 * value - 1), 0));
    // Padding continues the end colour beyond the band, so the box stays faintly filled when the
    // band is elsewhere.
    gradient.setSpread(QGradient::PadSpread);
    gradient.setColorAt(0, whiteAt(0x08));
    gradient.setColorAt(0.5, whiteAt(0x14));
    gradient.setColorAt(1, whiteAt(0x08));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    painter.restore();
}

SpinnerPainter::SpinnerPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void SpinnerPainter::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    emit colorChanged();
    update();
}

void SpinnerPainter::setStrokeWidth(qreal width) {
    if (width == strokeWidth_) {
        return;
    }
    strokeWidth_ = width;
    emit strokeWidthChanged();
    update();
}

void SpinnerPainter::paint(QPainter* painter) {
    // The shorter side sets the diameter, so the circle stays round in an oblong item and lies at
    // its top left.
    paintSpinner(*painter, std::min(width(), height()), color_, strokeWidth_);
}

SkeletonPainter::SkeletonPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void SkeletonPainter::setValue(qreal value) {
    if (value == value_) {
        return;
    }
    value_ = value;
    emit valueChanged();
    update();
}

void SkeletonPainter::setRadius(qreal radius) {
    if (radius == radius_) {
        return;
    }
    radius_ = radius;
    emit radiusChanged();
    update();
}

void SkeletonPainter::paint(QPainter* painter) {
    paintSkeleton(*painter, size(), radius_, value_);
}

} // namespace korvane
