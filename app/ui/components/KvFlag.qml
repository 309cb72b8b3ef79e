import QtQuick
import Korvane

// A country flag, rounded as C++ paints it, 0.7 as high as wide; the
// globe without a code; a plain raised box when the flag image is missing.
Item {
    id: root

    // Lower-case two-letter code, or empty for the globe.
    property string code: ""
    property real flagWidth: 24

    readonly property var metrics: KvRules.flag(root.flagWidth)
    readonly property bool hasImage: root.code !== "" && KvRules.hasFlag(root.code)

    implicitWidth: root.flagWidth
    implicitHeight: root.metrics.height

    Rectangle {
        anchors.fill: parent
        visible: root.code === ""
        radius: root.metrics.radius
        color: KvPalette.globeFill
        border.width: 0.5
        border.color: KvPalette.globeBorder

        KvIcon {
            anchors.centerIn: parent
            icon: KvIcons.globe
            size: 0.78 * root.metrics.height
            strokeWidth: 2
            color: KvPalette.accent
        }
    }

    Rectangle {
        objectName: "flagFallback"
        anchors.fill: parent
        visible: root.code !== "" && !root.hasImage
        radius: root.metrics.radius
        color: KvPalette.raised
    }

    KvFlagPaint {
        objectName: "flagImage"
        anchors.fill: parent
        visible: root.hasImage
        code: root.hasImage ? root.code : ""
        radius: root.metrics.radius
    }

    // The ring sits outside the box.
    Rectangle {
        visible: root.code !== ""
        anchors.fill: parent
        anchors.margins: -1
        radius: root.metrics.radius + 1
        color: "transparent"
        border.width: 1
        border.color: KvPalette.border
    }
}
