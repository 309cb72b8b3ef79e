import QtQuick
import Korvane

// A rounded square in a tone's colours holding a centred icon.
Rectangle {
    id: root

    required property string icon
    property int tone: KvTone.neutral
    property real size: 40

    readonly property var colors: KvTone.iconTileColors(root.tone)
    readonly property int iconSize: KvRules.iconTileIcon(root.size)

    implicitWidth: root.size
    implicitHeight: root.size
    radius: 11
    color: root.colors.background
    border.width: 1
    border.color: root.colors.border

    KvIcon {
        objectName: "tileIcon"
        anchors.centerIn: parent
        icon: root.icon
        size: root.iconSize
        strokeWidth: 1.8
        color: root.colors.foreground
    }
}
