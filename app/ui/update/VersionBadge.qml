import QtQuick
import Korvane

// A version in monospace on a tone's colours.
Rectangle {
    id: root

    required property string text
    property int tone: KvTone.neutral

    readonly property var colors: KvTone.colors(root.tone)

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 10
    radius: 8
    color: root.colors.background
    border.width: 1
    border.color: root.colors.border

    KvLabel {
        id: label

        anchors.centerIn: parent
        text: root.text
        textStyle: KvText.mono.withColor(root.colors.foreground)
    }
}
