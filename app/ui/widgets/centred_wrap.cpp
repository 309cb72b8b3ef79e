/*
 * Splits items into centred rows with a pure function and applies the result to an item's visible
 * children. Whatever can change the layout (setters, child changes, a new width) only calls
 * polish(), so several changes before a frame lead to one updatePolish(). That pass gathers sizes,
 * asks placeCentred() for positions and writes them back along with the implicit size.
 */
#include "app/ui/widgets/centred_wrap.h"

#include <algorithm>

namespace korvane {

WrapPlacement placeCentred(std::span<const QSizeF> sizes, qreal width, qreal spacing, qreal runSpacing) {
    WrapPlacement out{.positions = {}, .size = QSizeF(0, 0)};
    out.positions.resize(sizes.size());
    qreal top = 0;
    std::size_t first = 0;
    while (first < sizes.size()) {
        // The row takes items while they fit; the first one always.
        std::size_t end = first + 1;
        qreal rowWidth = sizes[first].width();
        // Spacing counts only between neighbours: 45 and 50 with spacing 5 fill a width of 100
        // exactly and stay together, while 60 and 50 need 115 and break.
        while (end < sizes.size() && (width <= 0 || rowWidth + spacing + sizes[end].width() <= width)) {
            rowWidth += spacing + sizes[end].width();
            ++end;
        }
        qreal rowHeight = 0;
        for (std::size_t i = first; i < end; ++i) {
            rowHeight = std::max(rowHeight, sizes[i].height());
        }
        // A row of 75 in a width of 100 starts at 12.5. The clamp keeps an overlong item from
        // starting at a negative x.
        qreal x = width > 0 ? std::max<qreal>(0, (width - rowWidth) / 2) : 0;
        for (std::size_t i = first; i < end; ++i) {
            out.positions[i] = QPointF(x, top + (rowHeight - sizes[i].height()) / 2);
            x += sizes[i].width() + spacing;
        }
        out.size.setWidth(std::max(out.size.width(), rowWidth));
        top += rowHeight + runSpacing;
        first = end;
    }
    // Each row added a gap below itself, so the last gap comes off; without items there is none to
    // remove.
    out.size.setHeight(sizes.empty() ? 0 : top - runSpacing);
    return out;
}

CentredWrap::CentredWrap(QQuickItem* parent) : QQuickItem(parent) {}

void CentredWrap::setSpacing(qreal spacing) {
    if (spacing_ != spacing) {
        spacing_ = spacing;
        emit spacingChanged();
        polish();
    }
}

void CentredWrap::setRunSpacing(qreal runSpacing) {
    if (runSpacing_ != runSpacing) {
        runSpacing_ = runSpacing;
        emit runSpacingChanged();
        polish();
    }
}

void CentredWrap::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemChildAddedChange) {
        QQuickItem* child = data.item;
        connect(child, &QQuickItem::widthChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::heightChanged, this, &QQuickItem::polish);
        connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // Undoes the connections made on adding; otherwise a child moved to another parent would
        // still trigger layouts here.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void CentredWrap::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Rows depend on the width alone, so a height that follows the implicit height starts no
    // further pass.
    if (newGeometry.width() != oldGeometry.width()) {
        polish();
    }
}

void CentredWrap::componentComplete() {
    QQuickItem::componentComplete();
    polish();
}

void CentredWrap::updatePolish() {
    std::vector<QQuickItem*> shown;
    std::vector<QSizeF> sizes;
    for (QQuickItem* child : childItems()) {
        if (child->isVisible()) {
            shown.push_back(child);
            sizes.emplace_back(child->width(), child->height());
        }
    }
    const WrapPlacement placement = placeCentred(sizes, width(), spacing_, runSpacing_);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        shown[i]->setPosition(placement.positions[i]);
    }
    qreal single = 0;
    for (const QSizeF& size : sizes) {
        single += size.width();
    }
    if (!sizes.empty()) {
        single += spacing_ * static_cast<qreal>(sizes.size() - 1);
    }
    // The unwrapped sum, not the widest row, so an item without an explicit width can grow back to
    // a single row.
    setImplicitSize(single, placement.size.height());
}

} // namespace korvane
