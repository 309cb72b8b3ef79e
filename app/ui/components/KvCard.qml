import QtQuick
import Korvane

// The raised card: surface fill, hairline border, a soft drop shadow, and
// optionally the accent line on top. Tappable only with an action.
Item {
    id: root

    default property alias content: inner.data
    property var action: null
    // What a screen reader says for a tappable card.
    property string semanticLabel: ""
    property bool accent: false
    property real padding: 16
    property real leftPadding: root.padding
    property real rightPadding: root.padding
    property real topPadding: root.padding
    property real bottomPadding: root.padding

    readonly property Item contentItem: inner.children.length > 0 ? inner.children[0] : null

    implicitWidth: (root.contentItem ? root.contentItem.implicitWidth : 0) + root.leftPadding + root.rightPadding
    implicitHeight: (root.contentItem ? root.contentItem.implicitHeight : 0) + root.topPadding + root.bottomPadding

    KvShadow {
        anchors.fill: surface
        radius: 14
        blur: 24
        spread: -12
        offsetY: 8
        color: KvPalette.cardShadow
    }

    Pressable {
        id: surface
        anchors.fill: parent
        action: root.action
        semanticLabel: root.semanticLabel
        pressedScale: 0.985
        hoverColor: root.action ? KvPalette.hover : "transparent"
        borderRadius: 14

        Rectangle {
            radius: 14
            color: KvPalette.surface
            border.width: 1
            border.color: KvPalette.borderSubtle
            clip: true

            Item {
                id: inner
                anchors.fill: parent
                anchors.leftMargin: root.leftPadding
                anchors.rightMargin: root.rightPadding
                anchors.topMargin: root.topPadding
                anchors.bottomMargin: root.bottomPadding
            }

            Rectangle {
                visible: root.accent
                x: 18
                width: parent.width - 36
                height: 1
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop {
                        position: 0
                        color: KvPalette.cardGlintEdge
                    }
                    GradientStop {
                        position: 0.5
                        color: KvPalette.cardGlint
                    }
                    GradientStop {
                        position: 1
                        color: KvPalette.cardGlintEdge
                    }
                }
            }
        }
    }
}
