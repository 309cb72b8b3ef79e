import QtQuick
import Korvane

// The shadow of the box it fills: a plain larger rectangle when it has no
// blur, otherwise a blurred rounded rectangle rendered once in C++ and
// painted nine-sliced around the box.
Item {
    id: root

    property real radius: 0
    property real blur: 0
    property real spread: 0
    property real offsetX: 0
    property real offsetY: 0
    property color color: KvPalette.shadow

    Rectangle {
        visible: root.blur <= 0 && root.color.a > 0
        x: root.offsetX - root.spread
        y: root.offsetY - root.spread
        width: Math.max(0, root.width + 2 * root.spread)
        height: Math.max(0, root.height + 2 * root.spread)
        radius: Math.max(0, root.radius + root.spread)
        color: root.color
    }

    KvShadowPaint {
        id: paint
        visible: root.blur > 0 && root.color.a > 0
        x: root.offsetX - root.spread - paint.margin
        y: root.offsetY - root.spread - paint.margin
        width: Math.max(0, root.width + 2 * root.spread) + 2 * paint.margin
        height: Math.max(0, root.height + 2 * root.spread) + 2 * paint.margin
        radius: Math.max(0, root.radius + root.spread)
        blur: root.blur
        color: root.color
    }
}
