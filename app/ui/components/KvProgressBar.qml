import QtQuick
import Korvane

// A rounded bar whose fill and colour follow the clamped value; the fill
// grows from nothing when first shown and slides to every new value.
Rectangle {
    id: root

    required property real value
    property real barHeight: 6

    readonly property var fill: KvRules.progress(root.value)
    property real shownFraction: 0

    implicitWidth: 120
    implicitHeight: root.barHeight
    radius: height / 2
    color: KvPalette.track

    Component.onCompleted: root.shownFraction = Qt.binding(() => root.fill.fraction)

    Behavior on shownFraction  {
        NumberAnimation {
            duration: 900
            easing: KvCurves.emphasized
        }
    }

    Rectangle {
        objectName: "progressFill"
        height: parent.height
        width: parent.width * root.shownFraction
        radius: height / 2
        visible: width > 0
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop {
                position: 0
                color: root.fill.from
            }
            GradientStop {
                position: 1
                color: root.fill.to
            }
        }
    }
}
