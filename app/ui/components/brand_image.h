#pragma once
// The brand's vector images, painted by C++ at the item's size and device
// pixel ratio: contained and centred.

#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

class KvBrandImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A resource path such as ":/assets/brand/korvane-glyph.svg".
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    // Width over height of the image, 1 until it is loaded.
    Q_PROPERTY(qreal aspect READ aspect NOTIFY sourceChanged)

public:
    explicit KvBrandImage(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    [[nodiscard]] QString source() const { return source_; }
    void setSource(const QString& source);
    [[nodiscard]] qreal aspect() const { return aspect_; }

signals:
    void sourceChanged();

private:
    QString source_;
    qreal aspect_ = 1;
};

} // namespace korvane
