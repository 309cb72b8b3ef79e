/*
 * Turns a new list of rows into model signals by editing rows_ step by step. setRows() first drops
 * the rows whose keys are gone, then walks the new list and inserts, moves or changes one row at a
 * time, and last trims what is left over. Each edit of the row order sits between its begin and
 * end call, so views see rows_ agree with the signals at every step.
 */
#include "app/ui/presenter/keyed_rows.h"

#include <QSet>

namespace korvane {

// Leaves out only delay. A field added to ListRow must be compared here too, or setRows() will
// keep the old row and views will not hear of the change.
bool ListRow::looksLike(const ListRow& other) const {
    return kind == other.kind && key == other.key && flag == other.flag && icon == other.icon && title == other.title &&
           subtitle == other.subtitle && pill == other.pill && pillIcon == other.pillIcon &&
           trailing == other.trailing && selected == other.selected && count == other.count &&
           tappable == other.tappable;
}

void KeyedRows::setRows(const QList<ListRow>& rows) {
    // Going first, this keeps gone rows from forcing moves: from a, b, c to b, c only a is
    // removed, and b and c are already in place.
    removeGone(rows);
    // Walk the new list: a row in place is kept (and changed if it looks
    // different), a kept row further down moves up here, anything else is new.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ListRow& row = rows[i];
        // Rows before i are settled, so the search starts at i. A key that comes twice in the new
        // list therefore finds no second match and is inserted: a, b to a, a, b inserts at 1.
        const qsizetype found = findFrom(i, row.key);
        if (found < 0) {
            beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
            rows_.insert(i, row);
            endInsertRows();
            continue;
        }
        if (found != i) {
            // found is always greater than i here, so the move goes up and the destination index i
            // means the same to Qt and to QList::move(). From a, b, c, d to d, a, b, c this is one
            // move from 3 to 0.
            beginMoveRows({}, static_cast<int>(found), static_cast<int>(found), {}, static_cast<int>(i));
            rows_.move(found, i);
            endMoveRows();
        }
        if (!rows_[i].looksLike(row)) {
            // A row keeps the entrance delay it came with: it has entered.
            const int delay = rows_[i].delay;
            rows_[i] = row;
            rows_[i].delay = delay;
            // No roles are named, so views re-read all of them for this row.
            const QModelIndex at = index(static_cast<int>(i));
            emit dataChanged(at, at);
        }
    }
    // Left over only when a key came twice in the old list.
    if (rows_.size() > rows.size()) {
        // From a, a, b to a, b the walk moves b from 2 to 1, and the second a is left at 2 to be
        // removed here.
        beginRemoveRows({}, static_cast<int>(rows.size()), static_cast<int>(rows_.size()) - 1);
        rows_.resize(rows.size());
        endRemoveRows();
    }
    // Emitted on every call, even when no row changed.
    emit rowsChanged();
}

void KeyedRows::removeGone(const QList<ListRow>& rows) {
    QSet<QString> kept;
    kept.reserve(rows.size());
    for (const auto& row : rows) {
        kept.insert(row.key);
    }
    // From the end, one removal per run of gone rows.
    for (qsizetype end = rows_.size(); end > 0;) {
        if (kept.contains(rows_[end - 1].key)) {
            --end;
            continue;
        }
        qsizetype begin = end - 1;
        while (begin > 0 && !kept.contains(rows_[begin - 1].key)) {
            --begin;
        }
        // Working from the end leaves the indexes of rows not yet visited valid. With b and d kept
        // of a to e, the removals are at 4, 2 and 0.
        beginRemoveRows({}, static_cast<int>(begin), static_cast<int>(end) - 1);
        rows_.remove(begin, end - begin);
        endRemoveRows();
        end = begin;
    }
}

qsizetype KeyedRows::findFrom(qsizetype from, const QString& key) const {
    for (qsizetype i = from; i < rows_.size(); ++i) {
        if (rows_[i].key == key) {
            return i;
        }
    }
    return -1;
}

int KeyedRows::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a row has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant KeyedRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const ListRow& row = rows_[index.row()];
    switch (role) {
    case kindRole:
        return static_cast<int>(row.kind);
    case keyRole:
        return row.key;
    case flagRole:
        return row.flag;
    case iconRole:
        return row.icon;
    case titleRole:
        return row.title;
    case subtitleRole:
        return row.subtitle;
    case pillRole:
        return row.pill;
    case pillIconRole:
        return row.pillIcon;
    case trailingRole:
        return row.trailing;
    case selectedRole:
        return row.selected;
    case countRole:
        return row.count;
    case delayRole:
        return row.delay;
    case tappableRole:
        return row.tappable;
    }
    return {};
}

QHash<int, QByteArray> KeyedRows::roleNames() const {
    return {
        {kindRole, "kind"},         {keyRole, "key"},           {flagRole, "flag"},   {iconRole, "icon"},
        {titleRole, "title"},       {subtitleRole, "subtitle"}, {pillRole, "pill"},   {pillIconRole, "pillIcon"},
        {trailingRole, "trailing"}, {selectedRole, "selected"}, {countRole, "count"}, {delayRole, "delay"},
        {tappableRole, "tappable"},
    };
}

} // namespace korvane
