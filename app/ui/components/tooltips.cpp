/*
 * Tracks which item owns the single tooltip; a new owner takes over the destroyed connection, so
 * listeners are told when it goes away.
 */
#include "app/ui/components/tooltips.h"

namespace korvane {

void KvTooltips::show(QQuickItem* target, const QString& text) {
    if (target_ != target) {
        if (target_) {
            disconnect(target_, nullptr, this, nullptr);
        }
        target_ = target;
        if (target) {
            connect(target, &QObject::destroyed, this, &KvTooltips::changed);
        }
    }
    text_ = text;
    emit changed();
}

void KvTooltips::hide(QQuickItem* target) {
    // A late hide from an earlier owner must not close its successor's tooltip.
    if (target && target != target_) {
        return;
    }
    if (target_) {
        disconnect(target_, nullptr, this, nullptr);
    }
    target_ = nullptr;
    text_.clear();
    emit changed();
}

} // namespace korvane
