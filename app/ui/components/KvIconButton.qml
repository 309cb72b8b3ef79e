import QtQuick
import Korvane

// A square icon target with its tooltip, which a tap dismisses.
Pressable {
    id: root

    required property string icon
    required property string tooltip
    property real size: 40
    property real iconSize: 18
    // Transparent means the muted default.
    property color color: "transparent"

    pressedScale: 0.9
    hoverColor: KvPalette.controlHover
    borderRadius: 10
    semanticLabel: root.tooltip

    onHoveredChanged: {
        if (root.hovered)
            restTimer.restart();
        else {
            restTimer.stop();
            KvTooltips.hide(root);
        }
    }
    onPressedChanged: if (root.pressed) {
        restTimer.stop();
        KvTooltips.hide(root);
    }
    Component.onDestruction: KvTooltips.hide(root)

    Timer {
        id: restTimer
        interval: KvTheme.theme.toolTipDelay
        onTriggered: KvTooltips.show(root, root.tooltip)
    }

    Item {
        implicitWidth: root.size
        implicitHeight: root.size

        KvIcon {
            anchors.centerIn: parent
            icon: root.icon
            size: root.iconSize
            strokeWidth: 1.8
            color: root.color.a > 0 ? root.color : KvPalette.mutedText
        }
    }
}
