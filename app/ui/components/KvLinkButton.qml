import QtQuick
import Korvane

// An accent text link with an optional trailing icon.
Pressable {
    id: root

    required property string label
    property string icon: ""
    property real fontSize: 13

    pressedScale: 0.96
    semanticLabel: root.label

    Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight + 8

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 4

            KvLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: root.label
                textStyle: KvText.body.withSize(root.fontSize).withWeight(500).withColor(KvPalette.accent)
            }
            KvIcon {
                visible: root.icon !== ""
                anchors.verticalCenter: parent.verticalCenter
                icon: root.icon
                size: root.fontSize
                strokeWidth: 1.8
                color: KvPalette.accent
            }
        }
    }
}
