import QtQuick
import Korvane

// A settings row with its current value and a chevron; a tap opens a choice.
Pressable {
    id: root

    required property string title
    required property string value
    signal tapped

    pressedScale: 0.99
    hoverColor: KvPalette.hover
    semanticLabel: root.title
    action: () => root.tapped()

    Item {
        width: root.width
        implicitHeight: 52

        KvLabel {
            id: titleText

            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textStyle: KvText.body
        }
        KvLabel {
            objectName: "valueRowValue"
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, parent.width - titleText.width - 16 - 16 - 24 - 16)
            horizontalAlignment: Text.AlignRight
            text: root.value
            textStyle: KvText.body.withColor(KvPalette.mutedText)
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        KvIcon {
            id: chevron

            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            icon: KvIcons.chevronRight
            size: 16
            color: KvPalette.faintText
            strokeWidth: 1.8
        }
    }
}
