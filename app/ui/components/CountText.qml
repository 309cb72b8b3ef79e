import QtQuick
import Korvane

// A count in faint monospaced digits; nothing at all without a count.
KvLabel {
    id: root

    // Negative for none.
    property int count: -1

    visible: root.count >= 0
    // The laid-out size: reading the implicit size here lays the text out
    // inside its own size binding, which then loops.
    width: visible ? contentWidth : 0
    height: visible ? contentHeight : 0
    text: root.count >= 0 ? root.count.toString() : ""
    textStyle: KvText.mono.withColor("#5C6680")
    size: 11.5
}
