/*
 * Draws an SVG centred in a Qt Quick item with its proportions kept. The setter parses the file
 * for its aspect ratio and each paint parses it again, so only the path and the ratio are stored
 * between frames.
 */
#include "app/ui/components/brand_image.h"

#include <QPainter>
#include <QSvgRenderer>

namespace korvane {

KvBrandImage::KvBrandImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void KvBrandImage::setSource(const QString& source) {
    if (source == source_) {
        return;
    }
    source_ = source;
    const QSvgRenderer renderer(source_);
    const QSizeF size = renderer.isValid() ? QSizeF(renderer.defaultSize()) : QSizeF();
    // An image that fails to load leaves QSizeF(), whose height is -1, so the ratio falls back to
    // 1.
    aspect_ = size.height() > 0 ? size.width() / size.height() : 1;
    emit sourceChanged();
    update();
}

void KvBrandImage::paint(QPainter* painter) {
    QSvgRenderer renderer(source_);
    if (!renderer.isValid()) {
        return;
    }
    const QSizeF fitted = QSizeF(renderer.defaultSize()).scaled(size(), Qt::KeepAspectRatio);
    renderer.render(painter, QRectF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                                    fitted.height()));
}

} // namespace korvane
