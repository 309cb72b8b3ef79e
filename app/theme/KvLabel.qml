import QtQuick
import Korvane

// Text in one of the KvText styles. A style without a size or line height
// (mono) takes `size` and `lineHeightFactor`, which callers set for it.
Text {
    id: root

    property kvTextStyle textStyle: KvText.body
    property real size: root.textStyle.hasSize ? root.textStyle.size : 14.5
    property real lineHeightFactor: root.textStyle.hasLineHeight ? root.textStyle.lineHeight : 1.3

    font: root.textStyle.hasSize ? root.textStyle.font : root.textStyle.withSize(root.size).font
    color: root.textStyle.color
    lineHeightMode: Text.FixedHeight
    lineHeight: root.size * root.lineHeightFactor
    textFormat: Text.PlainText
}
