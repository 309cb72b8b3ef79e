import QtQuick
import Korvane

// The frame of a modal dialog: a raised card, corner radius 18, hairline
// border; its content decides the layout inside the 24-pixel padding.
Rectangle {
    id: root

    default property alias content: body.data
    readonly property Item contentItem: body.children.length > 0 ? body.children[0] : null

    implicitWidth: 380
    implicitHeight: (root.contentItem ? root.contentItem.implicitHeight : 0) + 48
    radius: 18
    color: KvPalette.raised
    border.width: 1
    border.color: KvPalette.border

    Item {
        id: body
        anchors.fill: parent
        anchors.margins: 24
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i) {
                children[i].anchors.left = body.left;
                children[i].anchors.right = body.right;
            }
        }
    }
}
