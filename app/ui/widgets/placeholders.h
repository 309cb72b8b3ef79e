#pragma once
// The painters of the busy spinner and the loading placeholders
// (KvSpinner.qml, Skeleton.qml).

#include <QColor>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickPaintedItem>

namespace korvane {

// A faint full circle and a quarter arc from the top, clockwise.
void paintSpinner(QPainter& painter, qreal size, const QColor& color, qreal strokeWidth);
// A rounded box with the shimmer band at `value` (0..1 of its cycle).
void paintSkeleton(QPainter& painter, QSizeF size, qreal radius, qreal value);

class SpinnerPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)
public:
    explicit SpinnerPainter(QQuickItem* parent = nullptr);
    [[nodiscard]] QColor color() const { return color_; }
    void setColor(const QColor& color);
    [[nodiscard]] qreal strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(qreal width);
    void paint(QPainter* painter) override;

signals:
    void colorChanged();
    void strokeWidthChanged();

private:
    QColor color_ = Qt::white;
    qreal strokeWidth_ = 2;
};

class SkeletonPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
public:
    explicit SkeletonPainter(QQuickItem* parent = nullptr);
    [[nodiscard]] qreal value() const { return value_; }
    void setValue(qreal value);
    [[nodiscard]] qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    void paint(QPainter* painter) override;

signals:
    void valueChanged();
    void radiusChanged();

private:
    qreal value_ = 0;
    qreal radius_ = 0;
};

} // namespace korvane
