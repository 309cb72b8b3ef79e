import QtQuick
import Korvane

// A placeholder box with a bright band sweeping left to right every 1.5 s.
// Without a width it takes the width its parent gives it. The band sweeps
// only while the box can be seen.
SkeletonPainter {
    id: root

    implicitHeight: 16

    NumberAnimation on value  {
        running: root.visible && root.opacity > 0
        from: 0
        to: 1
        duration: 1500
        loops: Animation.Infinite
    }
}
