import QtQuick
import Korvane

// The animated background behind the pages: a halo that drifts once every 28 s
// of ambient clock time and turns green when connected, over a faint grid.
// It takes no pointer input.
Item {
    id: root

    property bool connected: false
    property real intensity: 1

    readonly property color targetColor: root.connected ? KvPalette.connected : KvPalette.primary

    HaloPainter {
        id: halo

        anchors.fill: parent
        phase: KvMotion.animationsDisabled ? 0 : (ticker.elapsed / 28) % 1
        color: root.targetColor
        strength: root.intensity * (root.connected ? 0.85 : 1)

        Behavior on color  {
            id: colorFade

            enabled: false

            ColorAnimation {
                duration: 900
                easing: KvCurves.easeInOut
            }
        }
    }

    GridPainter {
        anchors.fill: parent
    }

    AmbientTicker {
        id: ticker

        running: !KvMotion.animationsDisabled && root.visible
    }

    // The first build shows the target colour at once; later changes fade.
    Component.onCompleted: colorFade.enabled = true
}
