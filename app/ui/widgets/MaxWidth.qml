import QtQuick

// Places its content at the top centre with the width capped at `maxWidth`;
// the content sets its own height, which becomes this item's implicit height.
Item {
    id: root

    default property alias content: holder.data
    property real maxWidth: 640

    implicitHeight: holder.childrenRect.height

    Item {
        id: holder

        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.width, root.maxWidth)
        height: root.height
    }
}
