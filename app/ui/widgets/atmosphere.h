#pragma once
// The painters of the animated background behind the pages (Atmosphere.qml):
// a soft coloured halo that drifts with the ambient clock, over a faint grid
// that fades out away from the top centre.

#include <QColor>
#include <QPainter>
#include <QQmlEngine>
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

// Paints the halo at `phase` (0..1) on a canvas of `size`.
void paintHalo(QPainter& painter, QSizeF size, qreal phase, const QColor& color, qreal strength);
// Paints the grid on a canvas of `size`.
void paintGrid(QPainter& painter, QSizeF size);

class HaloPainter : public QQuickPaintedItem {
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

    void paint(QPainter* painter) override;

signals:
    void phaseChanged();
    void colorChanged();
    void strengthChanged();

private:
    void fitTexture();

    qreal phase_ = 0;
    QColor color_;
    qreal strength_ = 1;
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
