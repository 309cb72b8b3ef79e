#pragma once
// Blurred shadows and glows without shaders: a blurred rounded rectangle is
// rendered once per parameter set, cached, and drawn nine-sliced, so
// resizing a card never blurs again.

#include "app/ui/components/painted_layer.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace korvane {

struct ShadowRequest {
    qreal width = 0; // the shape, logical pixels
    qreal height = 0;
    qreal radius = 0; // of the shape's corners
    qreal blur = 0;   // sigma is blur / 2
    QColor color;
};

// Extra room around the shape that the blur reaches into (three sigma).
[[nodiscard]] int shadowMargin(qreal blur);

// Box widths of `passes` box blurs whose sum approximates a Gaussian of sigma.
[[nodiscard]] std::vector<int> gaussianBoxes(qreal sigma, int passes = 3);

// The shape with `shadowMargin` on every side, blurred by three box blurs,
// one image pixel per logical pixel (a blur looks the same scaled up).
[[nodiscard]] QImage renderShadow(const ShadowRequest& request);

// The slices of a shadow whose outer rectangle (shape plus margin) is `outer`:
// one shared image for every shape large enough, cut with `border`, or an
// image of the shape's own size (border 0) for smaller ones.
struct ShadowSlices {
    ShadowRequest request;
    qreal border = 0;
};
[[nodiscard]] ShadowSlices shadowSlices(QSizeF outer, qreal radius, qreal blur, const QColor& color);

// renderShadow of the slices' request, cached by its parameters.
[[nodiscard]] QImage cachedShadow(const ShadowRequest& request);

// Draws the shadow into `outer` (the shape inset by the margin).
void paintShadow(QPainter& painter, const QRectF& outer, qreal radius, qreal blur, const QColor& color);

// KvShadowPaint { radius; blur; color }: a shadow filling the item, whose
// shape is the item inset by `margin`. KvShadow places it around a box.
class KvShadowPaint : public korvane::KvPaintedLayer {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal margin READ margin NOTIFY changed)

public:
    // Its slices are images: no edge wants anti-aliasing.
    explicit KvShadowPaint(QQuickItem* parent = nullptr) : KvPaintedLayer(parent, false) {}
    void paint(QPainter* painter) override;

    [[nodiscard]] qreal radius() const { return radius_; }
    void setRadius(qreal radius) { assign(radius_, radius); }
    [[nodiscard]] qreal blur() const { return blur_; }
    void setBlur(qreal blur) { assign(blur_, blur); }
    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color) { assign(color_, color); }
    [[nodiscard]] qreal margin() const { return shadowMargin(blur_); }

private:
    qreal radius_ = 0;
    qreal blur_ = 0;
    QColor color_{Qt::black};
};

} // namespace korvane
