import QtQuick
import Korvane

// A count in faint monospaced digits; nothing at all without a count.
KvLabel {
    id: root

    // Negative for none.
    property int count: -1

    // The count, not `visible`: effective visibility follows the parents,
    // whose size can follow this one.
    visible: root.count >= 0
    width: root.count >= 0 ? implicitWidth : 0
    height: root.count >= 0 ? implicitHeight : 0
    text: root.count >= 0 ? root.count.toString() : ""
    textStyle: KvText.mono.withColor(KvPalette.faintText)
    size: 11.5
}
