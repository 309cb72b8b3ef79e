import QtQuick
import Korvane

// Where the plan exits: flag or icon tile, title and subtitle, and the way
// to the picker ("Change") unless a Non-Geo plan locks it.
KvCard {
    id: root

    required property locationCardState card
    property var open: null
    property bool showChangeWord: true

    objectName: "locationCard"
    accent: true
    action: root.card.tappable ? root.open : null
    semanticLabel: root.card.title

    Row {
        width: parent.width
        spacing: 14

        Rectangle {
            width: 46
            height: 46
            radius: 12
            color: KvPalette.tileFill
            border.width: 1
            border.color: KvPalette.border

            KvSwitcher {
                anchors.fill: parent
                key: root.card.tile
                value: root.card.tile
                axis: Qt.Vertical
                delegate: Item {
                    id: tile

                    required property var value

                    implicitWidth: 26
                    implicitHeight: 26

                    KvIcon {
                        anchors.centerIn: parent
                        visible: tile.value === "srv" || tile.value === "globe"
                        icon: tile.value === "srv" ? KvIcons.server : KvIcons.globe
                        size: 22
                        color: KvPalette.mutedText
                    }
                    KvFlag {
                        anchors.centerIn: parent
                        visible: tile.value !== "srv" && tile.value !== "globe"
                        code: visible ? tile.value : ""
                        flagWidth: 26
                    }
                }
            }
        }

        Column {
            width: parent.width - 46 - 14 - trailing.width - 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            KvLabel {
                text: root.card.eyebrow
                textStyle: KvText.label
            }
            KvSwitcher {
                width: parent.width
                height: implicitHeight
                key: root.card.title + "\n" + root.card.subtitle
                value: root.card
                axis: Qt.Horizontal
                delegate: Column {
                    required property var value

                    width: root.width - 46 - 14 - trailing.width - 14 - 2 * root.padding
                    spacing: 2

                    KvLabel {
                        objectName: "locationTitle"
                        width: parent.width
                        text: parent.value.title
                        textStyle: KvText.bodyStrong
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    KvLabel {
                        objectName: "locationSubtitle"
                        width: parent.width
                        text: parent.value.subtitle
                        textStyle: KvText.small
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }

        Row {
            id: trailing

            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            KvIcon {
                visible: root.card.trailing === "lock"
                icon: KvIcons.lock
                size: 16
                color: KvPalette.faintText
            }
            KvLabel {
                objectName: "changeWord"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.card.trailing === "change" && root.showChangeWord
                text: root.card.changeText
                textStyle: KvText.small.withColor(KvPalette.accent)
            }
            KvIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.card.trailing === "change"
                icon: KvIcons.chevronRight
                size: 16
                color: KvPalette.accent
            }
        }
    }
}
