import QtQuick
import Korvane

// The rotating busy mark: one turn every 850 ms, only while it can be seen
// (a running animation keeps the window drawing frames).
SpinnerPainter {
    id: root

    property real size: 15

    implicitWidth: root.size
    implicitHeight: root.size
    width: root.size
    height: root.size
    color: KvPalette.onPrimary
    strokeWidth: 2

    RotationAnimator on rotation  {
        running: root.visible && root.opacity > 0
        from: 0
        to: 360
        duration: 850
        loops: Animation.Infinite
    }
}
