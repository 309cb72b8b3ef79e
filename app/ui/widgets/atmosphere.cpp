#include "app/ui/widgets/atmosphere.h"

#include "app/theme/tokens.h"
#include "app/ui/widgets/image_node.h"

#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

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

namespace {

// The gradient's colour at a fraction d of its radius, premultiplied.
QRgb haloColourAt(qreal d, const QColor& color, qreal strength) {
    // Stops: 0.3 at the centre, 0.1 at 0.45 of the radius, 0 at the edge.
    const qreal alpha = d < 0.45 ? 0.3 - 0.2 * d / 0.45 : 0.1 * std::max(0.0, 1 - d) / 0.55;
    const qreal a = std::clamp(alpha * strength * color.alphaF(), 0.0, 1.0);
    const auto level = [&](qreal channel) { return static_cast<int>(std::lround(channel * a * 255)); };
    return qRgba(level(color.redF()), level(color.greenF()), level(color.blueF()), level(1));
}

// Steps of the squared distance from the centre, in radii, in haloColours.
constexpr int haloSteps = 4096;

// The colour by squared distance from the centre: a look-up a pixel, fine
// enough that neighbours differ by a level at most. Kept while the colour and
// strength stay, as they do from one move of the halo to the next; per thread,
// since a threaded render loop draws the halo on its own thread.
const std::vector<QRgb>& haloColours(const QColor& color, qreal strength) {
    thread_local std::vector<QRgb> colours;
    thread_local QColor madeFor;
    thread_local qreal madeAt = 0;
    if (colours.empty() || madeFor != color || madeAt != strength) {
        colours.resize(haloSteps + 1);
        for (int i = 0; i <= haloSteps; ++i) {
            colours[i] = haloColourAt(std::sqrt(static_cast<qreal>(i) / haloSteps), color, strength);
        }
        madeFor = color;
        madeAt = strength;
    }
    return colours;
}

} // namespace

HaloPicture haloPicture(QSizeF size, qreal phase, const QColor& color, qreal strength, qreal scale) {
    const auto [r, h, centre] = haloGeometry(size, phase);
    const QRect canvas(QPoint(0, 0), (size * scale).toSize());
    const QRectF ellipse = haloRect(size, phase);
    const QRect shown = QRectF(ellipse.topLeft() * scale, ellipse.size() * scale).toAlignedRect().intersected(canvas);
    if (shown.isEmpty() || r <= 0 || h <= 0) {
        return {};
    }
    const std::vector<QRgb>& byDistance = haloColours(color, strength);
    const qreal radiusX = 0.62 * r * scale;
    const qreal radiusY = 0.62 * h * scale;
    std::vector<float> across(static_cast<std::size_t>(shown.width()));
    for (int x = 0; x < shown.width(); ++x) {
        const qreal u = (shown.left() + x + 0.5 - centre.x() * scale) / radiusX;
        across[x] = static_cast<float>(u * u);
    }
    QImage image(shown.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < shown.height(); ++y) {
        const qreal v = (shown.top() + y + 0.5 - centre.y() * scale) / radiusY;
        const auto down = static_cast<float>(v * v);
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < shown.width(); ++x) {
            const float d2 = across[x] + down;
            row[x] = d2 < 1 ? byDistance[static_cast<std::size_t>(d2 * haloSteps)] : 0;
        }
    }
    image.setDevicePixelRatio(scale);
    return {QRectF(QPointF(shown.topLeft()) / scale, QSizeF(shown.size()) / scale), image};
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
    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        return updatePictureNode(old);
    }
    const QRectF ellipse = haloRect(size(), phase_);
    // Only the part on the item is drawn, so the node's bounds - a software
    // frame's dirty area - never reach past the item.
    const QRectF shown = ellipse.intersected(boundingRect());
    if (shown.isEmpty() || color_.alpha() == 0) {
        delete old;
        return nullptr;
    }
    if (old == nullptr) {
        imageDirty_ = true;
    }
    QSGImageNode* node = ownedImageNode(old, *window(), QSGTexture::Linear);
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

QSGNode* HaloPainter::updatePictureNode(QSGNode* old) {
    const HaloPicture picture =
        color_.alpha() == 0 ? HaloPicture{}
                            : haloPicture(size(), phase_, color_, strength_, window()->effectiveDevicePixelRatio());
    if (picture.image.isNull()) {
        delete old;
        return nullptr;
    }
    QSGImageNode* node = ownedImageNode(old, *window(), QSGTexture::Nearest);
    node->setTexture(window()->createTextureFromImage(picture.image));
    imageDirty_ = false;
    ++imagesDrawn_;
    node->setRect(picture.shown);
    node->setSourceRect(QRectF(QPointF(0, 0), picture.image.size()));
    return node;
}

GridPainter::GridPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void GridPainter::paint(QPainter* painter) {
    paintGrid(*painter, size());
}

} // namespace korvane
