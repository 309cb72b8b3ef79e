import QtQuick
import QtQuick.Layouts
import Korvane

// The app's button: four variants, three heights, the primary's shadow.
Pressable {
    id: root

    property string text: ""
    property int variant: KvButtonVariant.primary
    // KvIcons names before and after the text; empty for none.
    property string icon: ""
    property string trailingIcon: ""
    property bool large: false
    property bool small: false
    property bool expand: false
    // Drawn instead of icon, text and trailing icon when given; `text` stays
    // the accessible name.
    property Component face: null

    readonly property var metrics: KvRules.button(root.large, root.small)
    readonly property var look: KvRules.buttonLook(root.variant)
    readonly property kvTextStyle labelStyle: KvText.body.withSize(root.metrics.fontSize).withWeight(600).withLetterSpacing(0.25)

    pressedScale: 0.97
    semanticLabel: root.text
    opacity: KvRules.buttonOpacity(root.variant, root.tappable)
    Layout.fillWidth: root.expand

    Item {
        id: content
        readonly property real iconsWidth: (root.icon !== "" ? 26 : 0) + (root.trailingIcon !== "" ? 26 : 0)

        implicitWidth: (root.face ? faceLoader.implicitWidth : label.implicitWidth + iconsWidth) + 2 * root.metrics.paddingX
        implicitHeight: box.height

        KvShadow {
            anchors.fill: box
            radius: 12
            blur: 24
            spread: -10
            offsetY: 10
            color: KvPalette.primaryGlow
            opacity: root.look.shadow ? 1 : 0
            Behavior on opacity  {
                NumberAnimation {
                    duration: 250
                    easing: KvCurves.easeOut
                }
            }
        }

        Rectangle {
            id: box
            width: parent.width
            height: root.metrics.height
            anchors.verticalCenter: parent.verticalCenter
            radius: 12
            color: root.look.fill
            border.width: 1
            border.color: root.look.border
            Behavior on color  {
                ColorAnimation {
                    duration: 250
                    easing: KvCurves.easeOut
                }
            }
            Behavior on border.color  {
                ColorAnimation {
                    duration: 250
                    easing: KvCurves.easeOut
                }
            }
            Behavior on height  {
                NumberAnimation {
                    duration: 250
                    easing: KvCurves.easeOut
                }
            }

            Loader {
                id: faceLoader
                anchors.centerIn: parent
                sourceComponent: root.face
            }

            Row {
                id: row
                anchors.centerIn: parent
                visible: !root.face
                spacing: 8

                KvIcon {
                    visible: root.icon !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    icon: root.icon
                    size: 18
                    color: root.look.foreground
                }
                KvLabel {
                    id: label
                    anchors.verticalCenter: parent.verticalCenter
                    // The text may shrink; the icons keep their size.
                    width: Math.min(implicitWidth, box.width - 2 * root.metrics.paddingX - content.iconsWidth)
                    text: root.text
                    textStyle: root.labelStyle
                    color: root.look.foreground
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                KvIcon {
                    visible: root.trailingIcon !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    icon: root.trailingIcon
                    size: 18
                    color: root.look.foreground
                }
            }
        }
    }
}
