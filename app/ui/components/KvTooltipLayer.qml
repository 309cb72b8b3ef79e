import QtQuick
import Korvane

// Draws the window's one tooltip under its target; placed in the root above
// the modal layer and below the update overlay.
Item {
    id: root

    property point anchor: Qt.point(0, 0)

    function place() {
        const target = KvTooltips.target;
        if (!target)
            return;
        const p = target.mapToItem(root, target.width / 2, target.height + 6);
        const x = Math.max(8, Math.min(p.x - bubble.width / 2, root.width - bubble.width - 8));
        const below = p.y + bubble.height + 8 <= root.height;
        root.anchor = Qt.point(x, below ? p.y : target.mapToItem(root, 0, 0).y - bubble.height - 6);
    }

    Connections {
        target: KvTooltips
        function onChanged() {
            root.place();
        }
    }

    Rectangle {
        id: bubble
        objectName: "tooltipBubble"
        x: root.anchor.x
        y: root.anchor.y
        visible: KvTooltips.shown
        width: label.implicitWidth + 16
        height: label.implicitHeight + 8
        radius: KvTheme.theme.toolTipRadius
        color: KvTheme.theme.toolTipBackground

        Text {
            id: label
            anchors.centerIn: parent
            text: KvTooltips.text
            font: KvTheme.theme.toolTipFont
            color: KvTheme.theme.toolTipText
        }
    }
}
