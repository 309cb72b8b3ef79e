import QtQuick
import Korvane

// One row of a picker's list: its roles, the pill of a row that carries one,
// and what goes up to the list. The content of its kind reads it through a
// PickerRowLoader, since Qt 6.4's qmllint cannot follow an id into a nested
// component.
Item {
    id: root

    required property int kind
    required property string key
    required property string flag
    required property string icon
    required property string title
    required property string subtitle
    required property string pill
    required property string pillIcon
    required property string trailing
    required property bool selected
    required property int count
    required property int delay
    required property bool tappable
    // The list's tabs, for the tabs row.
    property var tabChoices: []
    // Only for rows that carry a pill.
    property KvPill pillItem: KvPill {
        label: root.pill
        icon: root.pillIcon
        dense: true
    }
    // A tap, and a choice of tab with its value.
    property var tap: null
    property var chooseTab: null
}
