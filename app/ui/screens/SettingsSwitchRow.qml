import QtQuick
import Korvane

// A settings row with a switch; a tap anywhere on it flips the value.
Pressable {
    id: root

    required property string title
    required property string description
    required property bool value
    signal toggled(bool value)

    pressedScale: 0.99
    semanticLabel: root.title
    action: () => root.toggled(!root.value)

    Item {
        width: root.width
        implicitHeight: texts.implicitHeight + 28

        Column {
            id: texts

            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32 - toggle.width - 12
            spacing: 3

            KvLabel {
                width: parent.width
                text: root.title
                textStyle: KvText.body
                wrapMode: Text.Wrap
            }
            KvLabel {
                width: parent.width
                text: root.description
                textStyle: KvText.small
                wrapMode: Text.Wrap
            }
        }

        KvToggle {
            id: toggle

            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            value: root.value
            onToggled: value => root.toggled(value)
        }
    }
}
