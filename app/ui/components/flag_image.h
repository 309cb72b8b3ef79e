#pragma once
// Country flags drawn rounded: Qt Quick clips to rectangles only, so the
// flag is painted into its rounded box by C++, at the device pixel ratio.

#include "app/ui/components/painted_layer.h"

#include <QImage>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// Folder of the flag images, "<code>.png" each; ":/assets/flags" unless set.
void setFlagAssetRoot(const QString& folder);
[[nodiscard]] QString flagAssetRoot();

// False for anything but two lower-case ASCII letters, so a code never
// steers the path, and for codes without an image.
[[nodiscard]] bool flagImageExists(const QString& code);

// The flag centred in `box`, scaled down to fit and clipped to the box
// rounded by `radius`, anti-aliased; false (nothing drawn) when it is missing.
bool paintFlag(QPainter& painter, const QRectF& box, const QString& code, qreal radius);

// KvFlagPaint { code; radius }: the flag filling the item.
class KvFlagPaint : public korvane::KvPaintedLayer {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)

public:
    using KvPaintedLayer::KvPaintedLayer;
    void paint(QPainter* painter) override;

    [[nodiscard]] QString code() const { return code_; }
    void setCode(const QString& code) { assign(code_, code); }
    [[nodiscard]] qreal radius() const { return radius_; }
    void setRadius(qreal radius) { assign(radius_, radius); }

private:
    QString code_;
    qreal radius_ = 2.5;
};

} // namespace korvane
