import QtQuick
import Korvane

// The brand's glyph at a height, contained and centred.
Image {
    id: root

    property real markHeight: 24

    height: root.markHeight
    sourceSize.height: root.markHeight * 2
    fillMode: Image.PreserveAspectFit
    source: "qrc:/assets/brand/korvane-glyph.svg"
    smooth: true
}
