import QtQuick
import Korvane

// A segmented control over `values` with their `labels`; the thumb slides to
// the selected one. Every tap reports its value, the selected one's too.
Rectangle {
    id: root

    required property var values
    required property var labels
    required property var value
    property real controlHeight: 40
    signal selected(var value)

    readonly property int count: Math.max(1, root.values.length)
    readonly property int index: KvRules.segmented(root.values, root.value)
    readonly property real segmentWidth: (root.width - 6) / root.count

    implicitWidth: 240
    implicitHeight: root.controlHeight
    radius: 11
    color: "#0AFFFFFF"
    border.width: 1
    border.color: "#0FFFFFFF"

    Item {
        id: thumb
        objectName: "segmentedThumb"
        x: 3 + root.index * root.segmentWidth
        y: 3
        width: root.segmentWidth
        height: root.height - 6
        Behavior on x  {
            NumberAnimation {
                duration: 320
                easing.type: Easing.BezierSpline
                easing.bezierCurve: KvCurves.emphasized
            }
        }

        KvShadow {
            anchors.fill: parent
            radius: 8
            blur: 2
            offsetY: 1
            color: "#40000000"
        }
        // The ring: spread 1, no blur.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -1
            radius: 9
            color: "#1FFFFFFF"
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "#131927"
        }
    }

    Row {
        x: 3
        y: 3
        Repeater {
            model: root.values.length
            delegate: Pressable {
                id: segment
                required property int index
                width: root.segmentWidth
                height: root.height - 6
                pressedScale: 0.95
                semanticLabel: String(root.labels[segment.index])
                action: () => root.selected(root.values[segment.index])

                Item {
                    KvLabel {
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.width - 12)
                        scale: implicitWidth > parent.width - 12 ? (parent.width - 12) / implicitWidth : 1
                        horizontalAlignment: Text.AlignHCenter
                        text: String(root.labels[segment.index])
                        textStyle: KvText.body.withSize(13).withWeight(500)
                        color: segment.index === root.index ? "#F5F7FA" : "#8893A8"
                        Behavior on color  {
                            ColorAnimation {
                                duration: 150
                            }
                        }
                    }
                }
            }
        }
    }
}
