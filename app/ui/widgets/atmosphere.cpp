#include "app/ui/widgets/atmosphere.h"

#include "app/theme/tokens.h"

#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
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

QRectF haloRect(QSizeF size, qreal phase) {
    const auto [r, h, centre] = haloGeometry(size, phase);
    // A circle of radius 0.62 h, stretched by r / h across.
    return {centre.x() - 0.62 * r, centre.y() - 0.62 * h, 1.24 * r, 1.24 * h};
}

qreal haloShift(QSizeF size, qreal from, qreal to) {
    const QRectF a = haloRect(size, from);
    const QRectF b = haloRect(size, to);
    const qreal across = a.width() / 2;
    const qreal down = a.height() / 2;
    if (across <= 0 || down <= 0) {
        return 0;
    }
    return std::max({std::abs(b.left() - a.left()) / across, std::abs(b.right() - a.right()) / across,
                     std::abs(b.top() - a.top()) / down, std::abs(b.bottom() - a.bottom()) / down});
}

QImage haloImage(int side, const QColor& color, qreal strength) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const qreal radius = side / 2.0;
    QRadialGradient gradient(QPointF(radius, radius), radius);
    const auto at = [&](qreal alpha) {
        QColor c = color;
        c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
        return c;
    };
    gradient.setColorAt(0, at(0.3 * strength));
    gradient.setColorAt(0.45, at(0.1 * strength));
    gradient.setColorAt(1, at(0));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QPointF(radius, radius), radius, radius);
    return image;
}

void paintGrid(QPainter& painter, QSizeF size) {
    const qreal w = size.width();
    const qreal g = std::min(0.6 * size.height(), 520.0);
    if (w <= 0 || g <= 0) {
        return;
    }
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

namespace {

// The disc's side: the gradient is soft enough to be stretched from this
// over a whole window.
constexpr int haloImageSide = 256;

} // namespace

HaloPainter::HaloPainter(QQuickItem* parent) : QQuickItem(parent), color_(QColor::fromRgba(palette::primary)) {
    setFlag(ItemHasContents);
}

void HaloPainter::setPhase(qreal phase) {
    if (phase == phase_) {
        return;
    }
    phase_ = phase;
    emit phaseChanged();
    // A new size is drawn anyway (geometryChange).
    if (haloShift(size(), drawnPhase_, phase_) >= haloDrawnShift) {
        update();
    }
}

void HaloPainter::setColor(const QColor& color) {
    if (color == color_) {
        return;
    }
    color_ = color;
    imageDirty_ = true;
    emit colorChanged();
    update();
}

void HaloPainter::setStrength(qreal strength) {
    if (strength == strength_) {
        return;
    }
    strength_ = strength;
    imageDirty_ = true;
    emit strengthChanged();
    update();
}

void HaloPainter::itemChange(ItemChange change, const ItemChangeData& value) {
    // A new window has its own scene graph: the old texture went with it.
    if (change == ItemSceneChange) {
        imageDirty_ = true;
    }
    QQuickItem::itemChange(change, value);
}

void HaloPainter::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        update();
    }
}

QSGNode* HaloPainter::updatePaintNode(QSGNode* old, UpdatePaintNodeData* /*data*/) {
    drawnPhase_ = phase_;
    const QRectF ellipse = haloRect(size(), phase_);
    // Only the part on the item is drawn, so the node's bounds - a software
    // frame's dirty area - never reach past the item.
    const QRectF shown = ellipse.intersected(boundingRect());
    if (shown.isEmpty() || color_.alpha() == 0) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<QSGImageNode*>(old);
    if (node == nullptr) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        imageDirty_ = true;
    }
    if (imageDirty_) {
        node->setTexture(window()->createTextureFromImage(haloImage(haloImageSide, color_, strength_)));
        imageDirty_ = false;
        ++imagesDrawn_;
    }
    const qreal scaleX = haloImageSide / ellipse.width();
    const qreal scaleY = haloImageSide / ellipse.height();
    node->setRect(shown);
    node->setSourceRect(QRectF((shown.x() - ellipse.x()) * scaleX, (shown.y() - ellipse.y()) * scaleY,
                               shown.width() * scaleX, shown.height() * scaleY));
    return node;
}

GridPainter::GridPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void GridPainter::paint(QPainter* painter) {
    paintGrid(*painter, size());
}

} // namespace korvane
