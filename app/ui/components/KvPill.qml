import QtQuick
import Korvane

// A fully rounded label in a tone's colours.
Rectangle {
    id: root

    required property string label
    property int tone: KvTone.neutral
    property string icon: ""
    property bool dense: false

    readonly property var colors: KvTone.colors(root.tone)

    implicitWidth: row.implicitWidth + 2 * (root.dense ? 8 : 10)
    implicitHeight: row.implicitHeight + 2 * (root.dense ? 2.5 : 4)
    radius: height / 2
    color: root.colors.background
    border.width: 1
    border.color: root.colors.border

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4

        KvIcon {
            visible: root.icon !== ""
            anchors.verticalCenter: parent.verticalCenter
            icon: root.icon
            size: 11
            strokeWidth: 1.8
            color: root.colors.foreground
        }
        KvLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            textStyle: KvText.body.withSize(root.dense ? 11 : 12).withWeight(600).withLineHeight(1.2).withColor(root.colors.foreground)
        }
    }
}
