#pragma once
// The values that keyed lists hand their views: one row of a list (a
// picker's row, a bypass chip), one choice of a segmented control, one chip
// of the residential draft bar. Copies only.

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// How a row of a picker's list is drawn.
enum class RowKind {
    note,     // a lock note (title)
    section,  // a section label (title, flag, count when not -1)
    skeleton, // placeholder rows (count of them)
    place,    // a row (flag or icon, title, subtitle, pill, trailing), tappable if it says so
    intro,    // a short explanatory text (title)
    message,  // a "nothing here" line (title)
    empty,    // an empty state (icon, title, subtitle)
    tabs,     // the segmented control of the level (the presenter's tabs)
};

// QML's names of the row kinds (QML reads only capitalised enum values).
class RowKindRegistry final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(RowKind)
    QML_SINGLETON
    Q_PROPERTY(int note READ note CONSTANT)
    Q_PROPERTY(int section READ section CONSTANT)
    Q_PROPERTY(int skeleton READ skeleton CONSTANT)
    Q_PROPERTY(int place READ place CONSTANT)
    Q_PROPERTY(int intro READ intro CONSTANT)
    Q_PROPERTY(int message READ message CONSTANT)
    Q_PROPERTY(int empty READ empty CONSTANT)
    Q_PROPERTY(int tabs READ tabs CONSTANT)

public:
    using QObject::QObject;
    [[nodiscard]] static int note() { return static_cast<int>(RowKind::note); }
    [[nodiscard]] static int section() { return static_cast<int>(RowKind::section); }
    [[nodiscard]] static int skeleton() { return static_cast<int>(RowKind::skeleton); }
    [[nodiscard]] static int place() { return static_cast<int>(RowKind::place); }
    [[nodiscard]] static int intro() { return static_cast<int>(RowKind::intro); }
    [[nodiscard]] static int message() { return static_cast<int>(RowKind::message); }
    [[nodiscard]] static int empty() { return static_cast<int>(RowKind::empty); }
    [[nodiscard]] static int tabs() { return static_cast<int>(RowKind::tabs); }
};

// One row of a picker's list. The key is unique within one list and names
// the same thing across rebuilds, so the view keeps the row's item.
class ListRow {
    Q_GADGET
    QML_VALUE_TYPE(listRow)
public:
    RowKind kind = RowKind::place;
    QString key{};
    // A lower-case country code, "globe" for the globe flag, or empty.
    QString flag{};
    QString icon{};
    QString title{};
    QString subtitle{};
    QString pill{};
    QString pillIcon{};
    // "chevron", "history" or empty.
    QString trailing{};
    bool selected = false;
    int count = -1;
    // Entrance delay in ms; -1 appears without animation.
    int delay = -1;
    // A tap goes to the presenter with the row's key.
    bool tappable = false;

    // The same drawing; the entrance delay matters only to a new row.
    [[nodiscard]] bool looksLike(const ListRow& other) const;
};

// One value of a segmented control.
class Choice {
    Q_GADGET
    QML_VALUE_TYPE(choice)
    Q_PROPERTY(QString value MEMBER value)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString flag MEMBER flag)
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(bool selected MEMBER selected)
public:
    QString value{};
    QString label{};
    QString flag{};
    // Shown beside the label unless -1.
    int count = -1;
    bool selected = false;
};

// One part of the residential draft in the selection bar.
class DraftChip {
    Q_GADGET
    QML_VALUE_TYPE(draftChip)
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString part MEMBER part)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString flag MEMBER flag)
    Q_PROPERTY(QString separator MEMBER separator)
    Q_PROPERTY(int maxWidth MEMBER maxWidth)
public:
    // The part and its value ("city-austin"): a chip pops in only when it is new.
    QString key{};
    // "country", "region", "city" or "asn".
    QString part{};
    QString label{};
    QString flag{};
    // What stands before the chip: "chevron", "plus" or nothing.
    QString separator{};
    // Width at which the label is cut with an ellipsis; 0 for none.
    int maxWidth = 0;
};

} // namespace korvane
