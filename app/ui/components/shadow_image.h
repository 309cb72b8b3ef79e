#pragma once
// Blurred shadows and glows without shaders: a blurred rounded rectangle is
// rendered once per parameter set and drawn nine-sliced, so resizing a card
// never blurs again.

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;

namespace korvane {

struct ShadowRequest {
    qreal width = 0; // the shape, logical pixels
    qreal height = 0;
    qreal radius = 0; // of the shape's corners
    qreal blur = 0;   // sigma is blur / 2
    QColor color;
    qreal dpr = 1;
};

// Extra room around the shape that the blur reaches into (three sigma).
[[nodiscard]] int shadowMargin(qreal blur);

// "w/h/radius/blur/aarrggbb/dpr"; parse refuses what is out of range.
[[nodiscard]] QString shadowRequestId(const ShadowRequest& request);
[[nodiscard]] std::optional<ShadowRequest> parseShadowRequest(const QString& id);

// The shape with `shadowMargin` on every side, blurred by three box blurs,
// at (size + 2 margin) x dpr device pixels.
[[nodiscard]] QImage renderShadow(const ShadowRequest& request);

// Box widths of `passes` box blurs whose sum approximates a Gaussian of sigma.
[[nodiscard]] std::vector<int> gaussianBoxes(qreal sigma, int passes = 3);

// Where QML draws a shadow of a box: a BorderImage at (offset - spread -
// margin) outside the box with the given border on all four sides.
class ShadowGeometry final {
    Q_GADGET
    QML_VALUE_TYPE(shadowGeometry)
    Q_PROPERTY(QString source MEMBER source CONSTANT)
    Q_PROPERTY(qreal outset MEMBER outset CONSTANT)
    Q_PROPERTY(qreal border MEMBER border CONSTANT)

public:
    QString source;
    qreal outset = 0; // margin + spread, the distance from the box to the image edge
    qreal border = 0; // nine-slice border, logical pixels
};
// A box too small for the shared nine-slice image gets an image of its own
// size. Drawn at one image pixel per logical pixel: BorderImage measures its
// border in image pixels, and a blur looks the same scaled up.
[[nodiscard]] ShadowGeometry shadowGeometry(qreal width, qreal height, qreal radius, qreal blur, qreal spread,
                                            const QColor& color);

// The providers of image://kvshadow and image://kvflag, which the Kv
// components name; every engine that shows views gets them.
void installKvImageProviders(QQmlEngine& engine);

// image://kvshadow/<shadowRequestId>
class ShadowImageProvider final : public QQuickImageProvider {
public:
    ShadowImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

class KvShadows final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE [[nodiscard]] korvane::ShadowGeometry geometry(qreal width, qreal height, qreal radius, qreal blur,
                                                               qreal spread, const QColor& color) const {
        return shadowGeometry(width, height, radius, blur, spread, color);
    }
};

} // namespace korvane
