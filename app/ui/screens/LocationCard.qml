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

    Row {
        width: parent.width
        spacing: 14

        Rectangle {
            width: 46
            height: 46
            radius: 12
            color: "#0FFFFFFF"
            border.width: 1
            border.color: "#14FFFFFF"

            KvSwitcher {
                anchors.centerIn: parent
                width: 26
                height: 26
                key: root.card.tile
                axis: Qt.Vertical

                Item {
                    width: 26
                    height: 26

                    KvIcon {
                        anchors.centerIn: parent
                        visible: root.card.tile === "srv" || root.card.tile === "globe"
                        name: root.card.tile === "srv" ? "server" : "globe"
                        size: 22
                        color: "#8893A8"
                    }
                    KvFlag {
                        anchors.centerIn: parent
                        visible: root.card.tile !== "srv" && root.card.tile !== "globe"
                        code: visible ? root.card.tile : ""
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
                height: texts.implicitHeight
                key: root.card.title + root.card.subtitle

                Column {
                    id: texts

                    width: parent.width
                    spacing: 2

                    KvLabel {
                        objectName: "locationTitle"
                        width: parent.width
                        text: root.card.title
                        textStyle: KvText.bodyStrong
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    KvLabel {
                        objectName: "locationSubtitle"
                        width: parent.width
                        text: root.card.subtitle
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
                name: "lock"
                size: 16
                color: "#5C6680"
            }
            KvLabel {
                objectName: "changeWord"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.card.trailing === "change" && root.showChangeWord
                text: root.card.changeText
                textStyle: KvText.small.withColor("#5BA3FF")
            }
            KvIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.card.trailing === "change"
                name: "chevron-right"
                size: 16
                color: "#5BA3FF"
            }
        }
    }
}
