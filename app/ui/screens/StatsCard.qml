import QtQuick
import Korvane

// Traffic and session: side by side with a divider and equal heights, or
// stacked when the card is too narrow.
KvCard {
    id: root

    required property var stats
    required property bool sideBySide
    property var openSettings: null

    objectName: "statsCard"
    padding: 0

    Item {
        id: area

        readonly property real half: root.sideBySide ? (width - 1) / 2 : width
        readonly property real tall: Math.max(first.implicitHeight, second.implicitHeight)

        width: parent.width
        implicitHeight: root.sideBySide ? area.tall : first.implicitHeight + 1 + second.implicitHeight
        height: implicitHeight

        DashboardStat {
            id: first

            objectName: "statFirst"
            width: area.half
            height: root.sideBySide ? area.tall : implicitHeight
            stat: root.stats[0]
            open: root.openSettings
        }
        Rectangle {
            x: root.sideBySide ? area.half : 0
            y: root.sideBySide ? 0 : first.height
            width: root.sideBySide ? 1 : area.width
            height: root.sideBySide ? area.tall : 1
            color: KvPalette.border
        }
        DashboardStat {
            id: second

            objectName: "statSecond"
            x: root.sideBySide ? area.half + 1 : 0
            y: root.sideBySide ? 0 : first.height + 1
            width: area.half
            height: root.sideBySide ? area.tall : implicitHeight
            stat: root.stats[1]
            open: root.openSettings
        }
    }
}
