#pragma once
// The node of an item that shows an image it draws itself.

#include <QQuickWindow>
#include <QSGImageNode>

namespace korvane {

// The item's node from the last frame, or a new one that owns every texture
// it is given, so that setting the next frees the last.
[[nodiscard]] inline QSGImageNode* ownedImageNode(QSGNode* old, QQuickWindow& window, QSGTexture::Filtering filtering) {
    if (old != nullptr) {
        return static_cast<QSGImageNode*>(old);
    }
    QSGImageNode* node = window.createImageNode();
    node->setOwnsTexture(true);
    node->setFiltering(filtering);
    return node;
}

} // namespace korvane
