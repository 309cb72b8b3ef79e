import QtQuick
import Korvane

// A segmented control over `values` with their `labels`, each after its
// entry of `icons` (a KvIcons name, or none) or of `flags` (a country code,
// or none); the thumb slides to the selected one. Every tap reports its value, the selected one's too.
Rectangle {
    id: root

    required property var values
    required property var labels
    required property var value
    property var icons: []
    property var flags: []
    property real controlHeight: 40
    signal selected(var value)

    readonly property int count: Math.max(1, root.values.length)
    readonly property int index: KvRules.segmented(root.values, root.value)
    readonly property real segmentWidth: (root.width - 6) / root.count

    implicitWidth: 240
    implicitHeight: root.controlHeight
    radius: 11
    color: KvPalette.controlFill
    border.width: 1
    border.color: KvPalette.borderSubtle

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
                easing: KvCurves.emphasized
            }
        }

        KvShadow {
            anchors.fill: parent
            radius: 8
            blur: 2
            offsetY: 1
            color: KvPalette.knobShadow
        }
        // The ring: spread 1, no blur.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -1
            radius: 9
            color: KvPalette.borderStrong
        }
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: KvPalette.raised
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
                    Row {
                        id: face
                        readonly property string icon: segment.index < root.icons.length ? String(root.icons[segment.index]) : ""
                        readonly property string flag: segment.index < root.flags.length ? String(root.flags[segment.index]) : ""
                        property color tint: segment.index === root.index ? KvPalette.text : KvPalette.mutedText
                        anchors.centerIn: parent
                        spacing: 6
                        scale: implicitWidth > parent.width - 12 ? (parent.width - 12) / implicitWidth : 1
                        Behavior on tint  {
                            ColorAnimation {
                                duration: 150
                            }
                        }

                        KvIcon {
                            objectName: "segmentIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: face.icon !== ""
                            icon: face.icon
                            size: 15
                            color: face.tint
                        }
                        KvFlag {
                            objectName: "segmentFlag"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: face.flag !== ""
                            code: face.flag
                            flagWidth: 18
                        }
                        KvLabel {
                            anchors.verticalCenter: parent.verticalCenter
                            text: String(root.labels[segment.index])
                            textStyle: KvText.body.withSize(13).withWeight(500)
                            color: face.tint
                        }
                    }
                }
            }
        }
    }
}
