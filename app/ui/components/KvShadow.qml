import QtQuick
import Korvane

// The shadow of the box it fills: a plain larger rectangle when it has no
// blur, otherwise a blurred image rendered once and drawn nine-sliced.
Item {
    id: root

    property real radius: 0
    property real blur: 0
    property real spread: 0
    property real offsetX: 0
    property real offsetY: 0
    property color color: "black"

    readonly property var geometry: root.blur > 0 && root.color.a > 0 ? KvShadows.geometry(root.width, root.height, root.radius, root.blur, root.spread, root.color) : null

    Rectangle {
        visible: root.blur <= 0 && root.color.a > 0
        x: root.offsetX - root.spread
        y: root.offsetY - root.spread
        width: Math.max(0, root.width + 2 * root.spread)
        height: Math.max(0, root.height + 2 * root.spread)
        radius: Math.max(0, root.radius + root.spread)
        color: root.color
    }

    BorderImage {
        visible: root.geometry !== null
        x: root.offsetX - (root.geometry ? root.geometry.outset : 0)
        y: root.offsetY - (root.geometry ? root.geometry.outset : 0)
        width: root.width + 2 * (root.geometry ? root.geometry.outset : 0)
        height: root.height + 2 * (root.geometry ? root.geometry.outset : 0)
        source: root.geometry ? root.geometry.source : ""
        border.left: root.geometry ? root.geometry.border : 0
        border.right: root.geometry ? root.geometry.border : 0
        border.top: root.geometry ? root.geometry.border : 0
        border.bottom: root.geometry ? root.geometry.border : 0
        smooth: true
    }
}
