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

    component PlaceContent: KvRow {
        id: content

        readonly property PickerRow row: (content.parent as PickerRowLoader).row

        objectName: "row_" + content.row.key
        title: content.row.title
        subtitle: content.row.subtitle
        selected: content.row.selected
        trailingIcon: content.row.trailing === "chevron" ? KvIcons.chevronRight : content.row.trailing === "history" ? KvIcons.history : ""
        action: content.row.tappable ? content.row.tap : null
        pill: content.row.pill !== "" ? content.row.pillItem : null
        leading: Item {
            implicitWidth: 26
            implicitHeight: 26

            KvFlag {
                anchors.centerIn: parent
                visible: content.row.flag !== ""
                code: content.row.flag === "globe" ? "" : content.row.flag
                flagWidth: 24
            }
            KvIcon {
                anchors.centerIn: parent
                visible: content.row.flag === "" && content.row.icon !== "dot"
                icon: content.row.icon === "dot" ? "" : content.row.icon
                size: 18
                color: KvPalette.mutedText
            }
            // An address that is up: a small green status dot.
            Rectangle {
                anchors.centerIn: parent
                visible: content.row.icon === "dot"
                width: 8
                height: 8
                radius: 4
                color: KvPalette.connectedText
            }
        }
    }

    component SectionContent: Item {
        id: content

        readonly property PickerRow row: (content.parent as PickerRowLoader).row

        implicitHeight: label.implicitHeight + 20

        SectionLabel {
            id: label

            y: 14
            width: parent.width
            text: content.row.title
            showFlag: content.row.flag !== ""
            flagCode: content.row.flag
            trailing: CountText {
                count: content.row.count
            }
        }
    }

    component SkeletonContent: RowsSkeleton {
        id: content

        readonly property PickerRow row: (content.parent as PickerRowLoader).row

        count: content.row.count
    }

    component NoteContent: Item {
        id: content

        readonly property PickerRow row: (content.parent as PickerRowLoader).row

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
            text: content.row.title
            textStyle: KvText.small
            wrapMode: Text.Wrap
        }
    }

    component LineContent: KvLabel {
        id: content

        readonly property PickerRow row: (content.parent as PickerRowLoader).row

        topPadding: 10
        bottomPadding: 10
        leftPadding: 14
        rightPadding: 14
        text: content.row.title
        textStyle: KvText.small
        wrapMode: Text.Wrap
    }

    component EmptyContent: EmptyState {
        id: content

        readonly property PickerRow row: (content.parent as PickerRowLoader).row

        icon: content.row.icon
        title: content.row.title
        message: content.row.subtitle
    }

    component TabsContent: Item {
        id: content

        readonly property PickerRow row: (content.parent as PickerRowLoader).row

        implicitHeight: 56

        KvSegmented {
            objectName: "pickerTabs"
            y: 8
            width: parent.width
            values: content.row.tabChoices.map(tab => tab.value)
            labels: content.row.tabChoices.map(tab => tab.count >= 0 ? tab.label + "  " + tab.count : tab.label)
            value: {
                const chosen = content.row.tabChoices.find(tab => tab.selected);
                return chosen ? chosen.value : "";
            }
            onSelected: value => content.row.chooseTab(value)
        }
    }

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

    delegate: PickerRow {
        id: slot

        width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
        height: entry.height
        tabChoices: root.tabs
        tap: () => root.tapped(slot.key)
        chooseTab: value => root.tabChosen(value)

        FadeSlideIn {
            id: entry

            width: slot.width
            height: shown.item ? (shown.item as Item).implicitHeight : 0
            delay: Math.max(0, slot.delay)
            offset: slot.delay >= 0 ? 6 : 0
            duration: slot.delay >= 0 ? 500 : 0

            PickerRowLoader {
                id: shown

                row: slot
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

            PlaceContent {
            }
        }
        Component {
            id: section

            SectionContent {
            }
        }
        Component {
            id: skeleton

            SkeletonContent {
            }
        }
        Component {
            id: note

            NoteContent {
            }
        }
        Component {
            id: line

            LineContent {
            }
        }
        Component {
            id: empty

            EmptyContent {
            }
        }
        Component {
            id: tabs

            TabsContent {
            }
        }
    }
}
