#pragma once
// The painters of the animated background behind the pages (Atmosphere.qml):
// a soft coloured halo that drifts with the ambient clock, over a faint grid
// that fades out away from the top centre.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickPaintedItem>

namespace korvane {

// Where the halo lies at `phase` on a canvas: its radius r, height h and
// centre (the ellipse is 1.24 r wide and 1.24 h high).
struct HaloGeometry {
    qreal r;
    qreal h;
    QPointF centre;
};
[[nodiscard]] HaloGeometry haloGeometry(QSizeF size, qreal phase);

// The halo's ellipse at `phase` on a canvas of `size` (it reaches past the
// canvas's edges).
[[nodiscard]] QRectF haloRect(QSizeF size, qreal phase);
// How far the halo moves from one phase to another, as the largest shift of
// an edge of its ellipse in units of the ellipse's half-width or half-height.
[[nodiscard]] qreal haloShift(QSizeF size, qreal from, qreal to);
// The least shift that is drawn. The gradient changes by at most 113 colour
// levels per unit of its radius, so a smaller shift changes no pixel by more
// than about a level (160 x 1/128): a tick that moves the halo less leaves the
// frame as it is, and the 28 s drift redraws the halo a few times a second
// instead of on every tick.
inline constexpr qreal haloDrawnShift = 1.0 / 128;
// The halo as a disc filling a `side` square: the ellipse is this image
// stretched over haloRect(), so it is drawn once per colour and strength and
// only moved and scaled along the phase.
[[nodiscard]] QImage haloImage(int side, const QColor& color, qreal strength);
// The part of the halo at `phase` that lies on a canvas of `size`, drawn
// pixel for pixel at `scale` device pixels per unit: `image` goes at
// `shown` (whole device pixels), and is null when nothing of it shows.
struct HaloPicture {
    QRectF shown;
    QImage image;
};
[[nodiscard]] HaloPicture haloPicture(QSizeF size, qreal phase, const QColor& color, qreal strength, qreal scale);
// Paints the grid on a canvas of `size`.
void paintGrid(QPainter& painter, QSizeF size);

// The halo layer. A tick changes only this node, so a frame redraws the
// halo's bounds and nothing else, and only once the halo has moved by
// haloDrawnShift since it was last drawn. With a GPU it is the cached
// haloImage() moved and stretched; the software renderer stretches an image
// through Qt's thread pool on every frame that touches it (the power
// button's rings touch it on every tick), so there it is haloPicture(),
// drawn again when it moves and otherwise copied as it is.
class HaloPainter : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal phase READ phase WRITE setPhase NOTIFY phaseChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal strength READ strength WRITE setStrength NOTIFY strengthChanged)
public:
    explicit HaloPainter(QQuickItem* parent = nullptr);

    [[nodiscard]] qreal phase() const { return phase_; }
    void setPhase(qreal phase);
    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color);
    [[nodiscard]] qreal strength() const { return strength_; }
    void setStrength(qreal strength);

    // How often the halo's image was drawn: with a GPU once per colour,
    // strength and window; with the software renderer also once per move
    // that is drawn.
    [[nodiscard]] int imagesDrawn() const { return imagesDrawn_; }

signals:
    void phaseChanged();
    void colorChanged();
    void strengthChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QSGNode* updatePictureNode(QSGNode* old);

    qreal phase_ = 0;
    // The phase of the frame last built; read and written while the scene
    // graph syncs, when the item's thread waits.
    qreal drawnPhase_ = 0;
    QColor color_;
    qreal strength_ = 1;
    bool imageDirty_ = true;
    int imagesDrawn_ = 0;
};

// Drawn once per size: nothing it shows depends on time.
class GridPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit GridPainter(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
};

} // namespace korvane
