import QtQuick
import Korvane

// Pops a small mark into view: scale 0.4 → 1 over 320 ms with an overshoot,
// opacity rising from 0 to 1 as the scale passes from 0.4 to 1.
Item {
    id: root

    default property alias content: holder.data
    property real scaleValue: 0.4

    implicitWidth: holder.children.length > 0 ? holder.children[0].implicitWidth : 0
    implicitHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0
    scale: root.scaleValue
    opacity: Math.max(0, Math.min(1, (root.scaleValue - 0.4) / 0.6))
    Component.onCompleted: pop.start()

    Item {
        id: holder

        width: root.width
        height: root.height
    }

    NumberAnimation {
        id: pop

        target: root
        property: "scaleValue"
        from: 0.4
        to: 1
        duration: 320
        easing.type: Easing.OutBack
    }
}
