/*
 * Checks setRows() by the signals it emits as well as by the rows it ends with. Short strings
 * stand for rows: rowsOf() turns them into a list, and shown() turns the model back into the same
 * notation, so the outcome compares directly with the expected list. A table of before and after
 * lists covers the kinds of change, and a separate test covers the entrance delay.
 */
#include "app/ui/presenter/keyed_rows.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

// "a" is a row keyed a titled a; "a=x" the same row titled x.
QList<ListRow> rowsOf(const std::vector<std::string>& written) {
    QList<ListRow> rows;
    for (const auto& row : written) {
        const auto text = QString::fromStdString(row);
        // Without an equals sign the first and last sections are both the whole text, so "a" gives
        // key and title a, while "b=B" gives key b and title B.
        const auto key = text.section(u'=', 0, 0);
        rows.push_back({.kind = RowKind::place, .key = key, .title = text.section(u'=', -1), .delay = 20});
    }
    return rows;
}

std::vector<std::string> shown(const KeyedRows& model) {
    std::vector<std::string> out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex at = model.index(i);
        const auto key = model.data(at, KeyedRows::keyRole).toString();
        const auto title = model.data(at, KeyedRows::titleRole).toString();
        // Drops a title equal to the key, as the written form does; otherwise "a" would come back
        // as "a=a".
        out.push_back((title == key ? key : key + u'=' + title).toStdString());
    }
    return out;
}

// The four numbers count signals, not rows: removing b, c and d together is one removal, while
// removing a, c and e apart is three.
struct Update {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    int inserted;
    int removed;
    int moved;
    int changed;
};

TEST(KeyedRows, ANewListBecomesTheFewestChangesThatLeadToIt) {
    const Update updates[] = {
        {"the same rows", {"a", "b", "c"}, {"a", "b", "c"}, 0, 0, 0, 0},
        {"one row retitled", {"a", "b", "c"}, {"a", "b=B", "c"}, 0, 0, 0, 1},
        {"a run of rows gone", {"a", "b", "c", "d", "e"}, {"a", "e"}, 0, 1, 0, 0},
        {"rows gone apart", {"a", "b", "c", "d", "e"}, {"b", "d"}, 0, 3, 0, 0},
        {"a row added in the middle", {"a", "c"}, {"a", "b", "c"}, 1, 0, 0, 0},
        {"a row moved up", {"a", "b", "c", "d"}, {"d", "a", "b", "c"}, 0, 0, 1, 0},
        {"a moved row retitled", {"a", "b"}, {"b=B", "a"}, 0, 0, 1, 1},
        {"nothing in common", {"a", "b"}, {"c", "d", "e"}, 3, 1, 0, 0},
        {"from empty", {}, {"a", "b"}, 2, 0, 0, 0},
        {"to empty", {"a", "b"}, {}, 0, 1, 0, 0},
        {"a key twice before", {"a", "a", "b"}, {"a", "b"}, 0, 1, 1, 0},
        {"a key twice after", {"a", "b"}, {"a", "a", "b"}, 1, 0, 0, 0},
    };
    for (const auto& update : updates) {
        SCOPED_TRACE(update.name);
        KeyedRows model;
        // Checks the model's consistency on every signal and aborts the test program on a breach,
        // such as a row count that disagrees with an announced insertion.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(rowsOf(update.before));
        // The spies start after the first setRows(), so filling the model is not counted.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setRows(rowsOf(update.after));
        EXPECT_EQ(shown(model), update.after);
        // A reset would also give the right rows, but it would make views rebuild their items.
        EXPECT_EQ(reset.count(), 0);
        EXPECT_EQ(inserted.count(), update.inserted);
        EXPECT_EQ(removed.count(), update.removed);
        EXPECT_EQ(moved.count(), update.moved);
        EXPECT_EQ(changed.count(), update.changed);
    }
}

TEST(KeyedRows, AKeptRowKeepsTheEntranceDelayItCameWith) {
    KeyedRows model;
    auto rows = rowsOf({"a", "b"});
    model.setRows(rows);
    rows[1].title = QStringLiteral("B");
    rows[1].delay = 400;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRows(rows);
    EXPECT_EQ(model.data(model.index(1), KeyedRows::titleRole).toString(), QStringLiteral("B"));
    // The retitled row takes the new title but stays at 20, the delay rowsOf() gave it, not 400.
    EXPECT_EQ(model.data(model.index(1), KeyedRows::delayRole).toInt(), 20);
    // A new delay alone is no change at all.
    rows[0].delay = 300;
    // Row 1 still asks for 400 against the stored 20 and row 0 now asks for 300, yet the count
    // stays at the one change from the retitling.
    model.setRows(rows);
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
} // namespace korvane
