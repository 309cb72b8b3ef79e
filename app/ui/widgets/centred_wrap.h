#pragma once
// A row of items that wraps onto further rows, each row centred in the
// width and its items centred in the row's height: the dashboard's detail
// line and pills, where a long exit address must not run past the edges.

#include <QPointF>
#include <QQuickItem>
#include <QSizeF>

#include <span>
#include <vector>

namespace korvane {

struct WrapPlacement {
    std::vector<QPointF> positions; // top-left of each item, in order
    QSizeF size;                    // the rows' extent: widest row, total height
};

// Lays `sizes` out in rows no wider than `width` (an item wider than that
// stands alone at the row's left edge); `width` <= 0 means one row.
[[nodiscard]] WrapPlacement placeCentred(std::span<const QSizeF> sizes, qreal width, qreal spacing, qreal runSpacing);

// QML: CentredWrap { width: ...; spacing: 7; runSpacing: 4; Item {} ... }.
// Its implicit width is the single row's, its implicit height that of the
// rows at its width; invisible children take no place.
// Not final: QML derives its element type from it.
class CentredWrap : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(qreal runSpacing READ runSpacing WRITE setRunSpacing NOTIFY runSpacingChanged)
public:
    explicit CentredWrap(QQuickItem* parent = nullptr);

    [[nodiscard]] qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);
    [[nodiscard]] qreal runSpacing() const { return runSpacing_; }
    void setRunSpacing(qreal runSpacing);

signals:
    void spacingChanged();
    void runSpacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void componentComplete() override;
    void updatePolish() override;

private:
    qreal spacing_ = 0;
    qreal runSpacing_ = 0;
};

} // namespace korvane
