import QtQuick
import Korvane

// A settings row that opens a page of the service's web site.
Pressable {
    id: root

    required property string label
    required property string url

    pressedScale: 0.99
    hoverColor: KvPalette.hover
    semanticLabel: root.label
    action: () => Links.openExternal(root, root.url)

    Item {
        width: root.width
        implicitHeight: 50

        KvLabel {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 56
            text: root.label
            textStyle: KvText.body
            elide: Text.ElideRight
        }
        KvIcon {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            icon: KvIcons.external
            size: 16
            color: KvPalette.faintText
            strokeWidth: 1.8
        }
    }
}
