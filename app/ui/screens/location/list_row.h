#pragma once
// The values the location pickers hand their views: one row of a list, one
// choice of a segmented control, one chip of the draft bar. Copies only.

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvane {

// One row of a picker's list. `kind` says how it is drawn:
//   "note"     a lock note (title)
//   "section"  a section label (title, flag, count when not -1)
//   "skeleton" placeholder rows (count of them)
//   "place"    a tappable row (flag or icon, title, subtitle, pill, trailing)
//   "intro"    a short explanatory text (title)
//   "message"  a "nothing here" line (title)
//   "empty"    an empty state (icon, title, subtitle)
//   "tabs"     the segmented control of the level (the presenter's tabs)
class ListRow {
    Q_GADGET
    QML_VALUE_TYPE(listRow)
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString flag MEMBER flag)
    Q_PROPERTY(QString icon MEMBER icon)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString subtitle MEMBER subtitle)
    Q_PROPERTY(QString pill MEMBER pill)
    Q_PROPERTY(QString pillIcon MEMBER pillIcon)
    Q_PROPERTY(QString trailing MEMBER trailing)
    Q_PROPERTY(bool selected MEMBER selected)
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(int delay MEMBER delay)
    Q_PROPERTY(int action MEMBER action)
public:
    QString kind{};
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
    // What a tap does, as the presenter's action number; -1 is not tappable.
    int action = -1;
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
