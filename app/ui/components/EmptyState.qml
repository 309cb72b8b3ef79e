import QtQuick
import Korvane

// An empty or failed list: icon tile, title, message and an optional button.
Item {
    id: root

    required property string icon
    required property string title
    required property string message
    property Item action: null

    onActionChanged: if (root.action)
        root.action.parent = actionSlot

    implicitWidth: column.implicitWidth + 56
    implicitHeight: column.implicitHeight + 80

    FadeSlideIn {
        id: entrance
        x: 28
        y: 40
        width: root.width - 56
        offset: 16
        duration: 500

        Column {
            id: column
            width: parent.width
            spacing: 0

            IconTile {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: root.icon
                tone: KvTone.neutral
                size: 48
            }
            Item {
                width: 1
                height: 16
            }
            KvLabel {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: root.title
                textStyle: KvText.bodyStrong
            }
            Item {
                width: 1
                height: 6
            }
            KvLabel {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: root.message
                textStyle: KvText.bodyMuted
            }
            Item {
                visible: root.action !== null
                width: 1
                height: 20
            }
            Item {
                id: actionSlot
                visible: root.action !== null
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: root.action ? root.action.implicitWidth : 0
                implicitHeight: root.action ? root.action.implicitHeight : 0
                width: implicitWidth
                height: implicitHeight
            }
        }
    }
}
