#include "app/ui/widgets/atmosphere.h"

#include "app/theme/tokens.h"

#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvane {

HaloGeometry haloGeometry(QSizeF size, qreal phase) {
    const qreal w = size.width();
    const qreal a = phase * 2 * std::numbers::pi;
    const qreal r = std::max(1.25 * w, 520.0) * (1 + 0.05 * std::sin(1.5 * a));
    const qreal h = std::min(0.7 * r, 0.75 * size.height());
    return {r, h,
            QPointF(36 * std::sin(a) - 12 * std::sin(2 * a) + 0.42 * w,
                    -24 * std::sin(a + 0.6) + 10 * std::cos(2 * a) - 0.12 * h)};
}

void paintHalo(QPainter& painter, QSizeF size, qreal phase, const QColor& color, qreal strength) {
    const auto [r, h, centre] = haloGeometry(size, phase);
    if (h <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(centre);
    painter.scale(r / h, 1);
    const qreal radius = 0.62 * h;
    QRadialGradient gradient(QPointF(0, 0), radius);
    const auto at = [&](qreal alpha) {
        QColor c = color;
        c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
        return c;
    };
    gradient.setColorAt(0, at(0.3 * strength));
    gradient.setColorAt(0.45, at(0.1 * strength));
    gradient.setColorAt(1, at(0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QPointF(0, 0), radius, radius);
    painter.restore();
}

void paintGrid(QPainter& painter, QSizeF size) {
    const qreal w = size.width();
    const qreal g = std::min(0.6 * size.height(), 520.0);
    if (w <= 0 || g <= 0)
        return;
    QPainterPath path;
    for (qreal x = std::fmod(w / 2, 32.0); x < w; x += 32) {
        path.moveTo(x, 0);
        path.lineTo(x, g);
    }
    for (qreal y = 0; y < g; y += 32) {
        path.moveTo(0, y);
        path.lineTo(w, y);
    }
    QRadialGradient gradient(QPointF(w / 2, 0), g);
    gradient.setColorAt(0, whiteAt(0x0A));
    gradient.setColorAt(0.4, whiteAt(0x06));
    gradient.setColorAt(1, whiteAt(0));
    // Filled as one outline, so crossings are not painted twice; the half-pixel
    // shift puts a line at x on pixel column x.
    QPainterPathStroker stroker;
    stroker.setWidth(1);
    stroker.setCapStyle(Qt::FlatCap);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0.5, 0.5);
    painter.fillPath(stroker.createStroke(path), QBrush(gradient));
    painter.restore();
}

HaloPainter::HaloPainter(QQuickItem* parent) : QQuickPaintedItem(parent), color_(QColor::fromRgba(palette::primary)) {
    // Redrawn on every tick: a soft gradient loses nothing at a quarter of the
    // resolution, and painting it costs a sixteenth.
    connect(this, &QQuickItem::widthChanged, this, &HaloPainter::fitTexture);
    connect(this, &QQuickItem::heightChanged, this, &HaloPainter::fitTexture);
}

void HaloPainter::fitTexture() {
    setTextureSize(QSize(std::max(1, static_cast<int>(std::ceil(width() / 4))),
                         std::max(1, static_cast<int>(std::ceil(height() / 4)))));
}

void HaloPainter::setPhase(qreal phase) {
    if (phase == phase_)
        return;
    phase_ = phase;
    emit phaseChanged();
    update();
}

void HaloPainter::setColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    emit colorChanged();
    update();
}

void HaloPainter::setStrength(qreal strength) {
    if (strength == strength_)
        return;
    strength_ = strength;
    emit strengthChanged();
    update();
}

void HaloPainter::paint(QPainter* painter) {
    paintHalo(*painter, size(), phase_, color_, strength_);
}

GridPainter::GridPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void GridPainter::paint(QPainter* painter) {
    paintGrid(*painter, size());
}

} // namespace korvane
