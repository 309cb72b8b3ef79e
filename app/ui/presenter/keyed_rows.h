#pragma once
// Rows (a picker's list, the bypass chips) as a list model keyed by row: a
// new list of rows becomes the removals, moves, insertions and changes that
// lead to it, so a view keeps its scroll position and the items of the rows
// that stay.

#include "app/ui/presenter/list_row.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// Not final: QML derives from the types it creates.
class KeyedRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<korvane::ListRow> rows READ rows WRITE setRows NOTIFY rowsChanged)

public:
    enum Role {
        kindRole = Qt::UserRole + 1,
        keyRole,
        flagRole,
        iconRole,
        titleRole,
        subtitleRole,
        pillRole,
        pillIconRole,
        trailingRole,
        selectedRole,
        countRole,
        delayRole,
        tappableRole,
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] const QList<ListRow>& rows() const { return rows_; }
    void setRows(const QList<ListRow>& rows);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void rowsChanged();

private:
    void removeGone(const QList<ListRow>& rows);
    [[nodiscard]] qsizetype findFrom(qsizetype from, const QString& key) const;

    QList<ListRow> rows_;
};

} // namespace korvane
