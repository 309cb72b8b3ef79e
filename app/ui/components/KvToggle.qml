import QtQuick
import Korvane

// A switch that shows `value` only; a tap reports the negation through
// `toggled` and the caller rebuilds it with the new value.
Pressable {
    id: root

    required property bool value
    signal toggled(bool value)

    pressedScale: 0.92
    action: () => root.toggled(!root.value)
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: root.value

    Item {
        implicitWidth: 46
        implicitHeight: 28

        KvShadow {
            anchors.fill: track
            radius: 14
            blur: 12
            spread: -4
            color: KvPalette.primaryGlow
            opacity: root.value ? 1 : 0
            Behavior on opacity  {
                NumberAnimation {
                    duration: 220
                    easing: KvCurves.easeOut
                }
            }
        }

        Rectangle {
            id: track
            anchors.fill: parent
            radius: height / 2
            color: root.value ? KvPalette.primary : KvPalette.toggleTrack
            border.width: 1
            border.color: root.value ? "transparent" : KvPalette.borderSubtle
            Behavior on color  {
                ColorAnimation {
                    duration: 220
                    easing: KvCurves.easeOut
                }
            }

            KvShadow {
                anchors.fill: knob
                radius: 10
                blur: 3
                offsetY: 1
                color: KvPalette.knobShadow
            }
            Rectangle {
                id: knob
                objectName: "toggleKnob"
                width: 20
                height: 20
                radius: 10
                y: 4
                // Padding 3 inside the 1-pixel border.
                x: root.value ? track.width - 4 - width : 4
                color: root.value ? KvPalette.onPrimary : KvPalette.secondaryText
                Behavior on x  {
                    NumberAnimation {
                        duration: 260
                        easing.type: Easing.OutBack
                    }
                }
                Behavior on color  {
                    ColorAnimation {
                        duration: 220
                    }
                }
            }
        }
    }
}
