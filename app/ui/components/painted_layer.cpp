/*
 * Connects the change signal to update() once, so subclasses need only emit it to repaint.
 */
#include "app/ui/components/painted_layer.h"

namespace korvane {

KvPaintedLayer::KvPaintedLayer(QQuickItem* parent, bool antialiased) : QQuickPaintedItem(parent) {
    setAntialiasing(antialiased);
    connect(this, &KvPaintedLayer::changed, this, [this] { update(); });
}

} // namespace korvane
