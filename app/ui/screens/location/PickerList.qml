import QtQuick
import QtQuick.Controls.Basic as Controls
import Korvane

// The rows of a location picker as its presenter lists them: section
// labels, place rows, notes, messages, placeholders and the level's tabs.
// The rows go through a keyed model, so a rebuild keeps the scroll position
// and the items of the rows that stay.
ListView {
    id: root

    Controls.ScrollBar.vertical: KvScrollBar {
    }

    required property var rows
    property var tabs: []
    property real sidePadding: 20
    property real endPadding: 20
    signal tapped(string key)
    signal tabChosen(string value)

    objectName: "pickerList"
    clip: true
    boundsBehavior: Flickable.DragAndOvershootBounds
    model: KeyedRows {
        rows: root.rows
    }
    leftMargin: root.sidePadding
    rightMargin: root.sidePadding
    topMargin: 8
    bottomMargin: root.endPadding
    cacheBuffer: 400

    delegate: Item {
        id: slot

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
        // Only for rows that carry a pill.
        property KvPill pillItem: KvPill {
            label: slot.pill
            icon: slot.pillIcon
            dense: true
        }

        width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
        height: entry.height

        FadeSlideIn {
            id: entry

            width: slot.width
            height: shown.item ? shown.item.implicitHeight : 0
            delay: Math.max(0, slot.delay)
            offset: slot.delay >= 0 ? 6 : 0
            duration: slot.delay >= 0 ? 500 : 0

            Loader {
                id: shown

                width: entry.width
                sourceComponent: {
                    switch (slot.kind) {
                    case RowKind.section:
                        return section;
                    case RowKind.skeleton:
                        return skeleton;
                    case RowKind.note:
                        return note;
                    case RowKind.intro:
                    case RowKind.message:
                        return line;
                    case RowKind.empty:
                        return empty;
                    case RowKind.tabs:
                        return tabs;
                    default:
                        return place;
                    }
                }
            }
        }

        Component {
            id: place

            KvRow {
                objectName: "row_" + slot.key
                title: slot.title
                subtitle: slot.subtitle
                selected: slot.selected
                trailingIcon: slot.trailing === "chevron" ? KvIcons.chevronRight : slot.trailing === "history" ? KvIcons.history : ""
                action: slot.tappable ? () => root.tapped(slot.key) : null
                pill: slot.pill !== "" ? slot.pillItem : null
                leading: Item {
                    implicitWidth: 26
                    implicitHeight: 26

                    KvFlag {
                        anchors.centerIn: parent
                        visible: slot.flag !== ""
                        code: slot.flag === "globe" ? "" : slot.flag
                        flagWidth: 24
                    }
                    KvIcon {
                        anchors.centerIn: parent
                        visible: slot.flag === "" && slot.icon !== "dot"
                        icon: slot.icon === "dot" ? "" : slot.icon
                        size: 18
                        color: KvPalette.mutedText
                    }
                    // An address that is up: a small green status dot.
                    Rectangle {
                        anchors.centerIn: parent
                        visible: slot.icon === "dot"
                        width: 8
                        height: 8
                        radius: 4
                        color: KvPalette.connectedText
                    }
                }
            }
        }

        Component {
            id: section

            Item {
                implicitHeight: label.implicitHeight + 20

                SectionLabel {
                    id: label

                    y: 14
                    width: parent.width
                    text: slot.title
                    showFlag: slot.flag !== ""
                    flagCode: slot.flag
                    trailing: CountText {
                        count: slot.count
                    }
                }
            }
        }

        Component {
            id: skeleton

            RowsSkeleton {
                count: slot.count
            }
        }

        Component {
            id: note

            Item {
                implicitHeight: noteText.implicitHeight + 20

                KvIcon {
                    y: 12
                    icon: KvIcons.lock
                    size: 15
                    color: KvPalette.warningText
                }
                KvLabel {
                    id: noteText

                    x: 26
                    y: 10
                    width: parent.width - x
                    text: slot.title
                    textStyle: KvText.small
                    wrapMode: Text.Wrap
                }
            }
        }

        Component {
            id: line

            KvLabel {
                topPadding: 10
                bottomPadding: 10
                leftPadding: 14
                rightPadding: 14
                text: slot.title
                textStyle: KvText.small
                wrapMode: Text.Wrap
            }
        }

        Component {
            id: empty

            EmptyState {
                icon: slot.icon
                title: slot.title
                message: slot.subtitle
            }
        }

        Component {
            id: tabs

            Item {
                implicitHeight: 56

                KvSegmented {
                    objectName: "pickerTabs"
                    y: 8
                    width: parent.width
                    values: root.tabs.map(tab => tab.value)
                    labels: root.tabs.map(tab => tab.count >= 0 ? tab.label + "  " + tab.count : tab.label)
                    value: {
                        const chosen = root.tabs.find(tab => tab.selected);
                        return chosen ? chosen.value : "";
                    }
                    onSelected: value => root.tabChosen(value)
                }
            }
        }
    }
}
