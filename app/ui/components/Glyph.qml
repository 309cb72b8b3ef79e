import QtQuick
import Korvane

// The brand's glyph at a height, contained and centred.
KvBrandImage {
    id: root

    property real markHeight: 24

    implicitHeight: root.markHeight
    implicitWidth: root.markHeight * root.aspect
    source: ":/assets/brand/korvane-glyph.svg"
}
