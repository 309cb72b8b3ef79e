import QtQuick
import Korvane

// The press surface of every tappable component: hover tint, press scale,
// the selection click and the action. Enabled only when `action` is given.
Item {
    id: root

    // The first visual child is the content; handlers and timers may sit beside it.
    default property alias content: holder.data
    readonly property Item contentItem: holder.children.length > 0 ? holder.children[0] : null
    property var action: null
    property real pressedScale: 0.97
    // Transparent means no hover tint.
    property color hoverColor: "transparent"
    property real borderRadius: 0
    property string semanticLabel: ""

    readonly property bool tappable: typeof root.action === "function"
    readonly property bool pressed: tap.pressed
    readonly property bool hovered: hover.hovered

    implicitWidth: root.contentItem ? root.contentItem.implicitWidth : 0
    implicitHeight: root.contentItem ? root.contentItem.implicitHeight : 0

    onContentItemChanged: if (root.contentItem)
        root.contentItem.anchors.fill = holder

    onPressedChanged: {
        scaleAnimation.stop();
        scaleAnimation.to = root.pressed ? root.pressedScale : 1;
        scaleAnimation.duration = root.pressed ? 90 : 220;
        if (root.pressed)
            scaleAnimation.easing = KvCurves.easeOut;
        else
            scaleAnimation.easing.type = Easing.OutBack;
        scaleAnimation.start();
    }

    Accessible.role: root.tappable ? Accessible.Button : Accessible.NoRole
    Accessible.name: root.semanticLabel
    Accessible.onPressAction: if (root.tappable)
        root.action()

    Item {
        id: body
        anchors.fill: parent
        transformOrigin: Item.Center

        NumberAnimation on scale  {
            id: scaleAnimation
            running: false
        }

        Rectangle {
            anchors.fill: parent
            visible: root.hoverColor.a > 0
            radius: root.borderRadius
            color: root.hovered && root.tappable ? root.hoverColor : KvPalette.withAlpha(root.hoverColor, 0)
            Behavior on color  {
                ColorAnimation {
                    duration: 150
                }
            }
        }

        Item {
            id: holder
            anchors.fill: parent
        }
    }

    TapHandler {
        id: tap
        enabled: root.tappable
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: {
            Haptics.selectionClick();
            root.action();
        }
    }

    // Hover is tracked also when disabled; only an enabled surface shows the hand.
    HoverHandler {
        id: hover
    }
    HoverHandler {
        enabled: root.tappable
        cursorShape: Qt.PointingHandCursor
    }
}
