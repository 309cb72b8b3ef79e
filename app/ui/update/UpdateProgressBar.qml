import QtQuick
import Korvane

// The update's progress: the download's fraction, or a sliding segment
// while the length of the step is unknown.
Rectangle {
    id: root

    required property real value
    required property bool indeterminate

    objectName: "updateProgress"
    implicitWidth: 240
    implicitHeight: 6
    radius: height / 2
    color: KvPalette.trackStrong
    clip: true
    Accessible.role: Accessible.ProgressBar
    Accessible.name: I18n.tr("Update progress")

    Rectangle {
        objectName: "updateProgressFill"
        visible: !root.indeterminate
        width: root.width * Math.max(0, Math.min(1, root.value))
        height: root.height
        radius: height / 2
        color: KvPalette.primary
        Behavior on width  {
            NumberAnimation {
                duration: 200
                easing: KvCurves.easeOut
            }
        }
    }

    Rectangle {
        id: segment

        objectName: "updateProgressSegment"
        visible: root.indeterminate
        width: root.width * 0.3
        height: root.height
        radius: height / 2
        color: KvPalette.primary

        NumberAnimation on x  {
            running: root.indeterminate && root.visible
            loops: Animation.Infinite
            from: -segment.width
            to: root.width
            duration: 1200
            easing: KvCurves.easeInOut
        }
    }
}
