import QtQuick
import Korvane

// One button of the session-length stepper.
Pressable {
    id: root

    required property string label
    signal tapped

    width: 38
    height: 38
    pressedScale: 0.9
    hoverColor: KvPalette.controlHover
    borderRadius: 10
    semanticLabel: root.label
    action: () => root.tapped()

    KvLabel {
        width: 38
        height: 38
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: root.label
        textStyle: KvText.bodyStrong.withColor(KvPalette.secondaryText)
    }
}
