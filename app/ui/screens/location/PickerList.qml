import QtQuick
import QtQuick.Controls.Basic as Controls
import Korvane

// The rows of a location picker as its presenter lists them: section
// labels, place rows, notes, messages, placeholders and the level's tabs.
ListView {
    id: root

    Controls.ScrollBar.vertical: KvScrollBar {
    }

    required property var rows
    property var tabs: []
    property real sidePadding: 20
    property real endPadding: 20
    signal tapped(int action)
    signal tabChosen(string value)

    objectName: "pickerList"
    clip: true
    boundsBehavior: Flickable.DragAndOvershootBounds
    model: root.rows
    leftMargin: root.sidePadding
    rightMargin: root.sidePadding
    topMargin: 8
    bottomMargin: root.endPadding
    cacheBuffer: 400

    delegate: Item {
        id: slot

        required property var modelData
        readonly property var row: slot.modelData
        // Only for rows that carry a pill.
        property KvPill pill: KvPill {
            label: slot.row.pill
            icon: slot.row.pillIcon
            dense: true
        }

        width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
        height: entry.height

        FadeSlideIn {
            id: entry

            width: slot.width
            height: shown.item ? shown.item.implicitHeight : 0
            delay: Math.max(0, slot.row.delay)
            offset: slot.row.delay >= 0 ? 6 : 0
            duration: slot.row.delay >= 0 ? 500 : 0

            Loader {
                id: shown

                width: entry.width
                sourceComponent: {
                    switch (slot.row.kind) {
                    case "section":
                        return section;
                    case "skeleton":
                        return skeleton;
                    case "note":
                        return note;
                    case "intro":
                    case "message":
                        return line;
                    case "empty":
                        return empty;
                    case "tabs":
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
                objectName: "row_" + slot.row.key
                title: slot.row.title
                subtitle: slot.row.subtitle
                selected: slot.row.selected
                trailingIcon: slot.row.trailing === "chevron" ? KvIcons.chevronRight : slot.row.trailing === "history" ? KvIcons.history : ""
                action: slot.row.action >= 0 ? () => root.tapped(slot.row.action) : null
                pill: slot.row.pill !== "" ? slot.pill : null
                leading: Item {
                    implicitWidth: 26
                    implicitHeight: 26

                    KvFlag {
                        anchors.centerIn: parent
                        visible: slot.row.flag !== ""
                        code: slot.row.flag === "globe" ? "" : slot.row.flag
                        flagWidth: 24
                    }
                    KvIcon {
                        anchors.centerIn: parent
                        visible: slot.row.flag === "" && slot.row.icon !== "dot"
                        icon: slot.row.icon === "dot" ? "" : slot.row.icon
                        size: 18
                        color: "#8893A8"
                    }
                    // An address that is up: a small green status dot.
                    Rectangle {
                        anchors.centerIn: parent
                        visible: slot.row.icon === "dot"
                        width: 8
                        height: 8
                        radius: 4
                        color: "#62D399"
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
                    text: slot.row.title
                    showFlag: slot.row.flag !== ""
                    flagCode: slot.row.flag
                    trailing: CountText {
                        count: slot.row.count
                    }
                }
            }
        }

        Component {
            id: skeleton

            RowsSkeleton {
                count: slot.row.count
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
                    color: "#F0B461"
                }
                KvLabel {
                    id: noteText

                    x: 26
                    y: 10
                    width: parent.width - x
                    text: slot.row.title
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
                text: slot.row.title
                textStyle: KvText.small
                wrapMode: Text.Wrap
            }
        }

        Component {
            id: empty

            EmptyState {
                icon: slot.row.icon
                title: slot.row.title
                message: slot.row.subtitle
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
