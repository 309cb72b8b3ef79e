import QtQuick
import Korvane

// A list row: leading view, title and subtitle, an optional pill, and the
// selection check or a trailing icon.
Pressable {
    id: root

    property Item leading: null
    required property string title
    property string subtitle: ""
    property bool selected: false
    property Item pill: null
    property string trailingIcon: ""

    pressedScale: 0.985
    borderRadius: 12
    hoverColor: root.selected ? "transparent" : KvPalette.rowHover
    semanticLabel: root.title

    onLeadingChanged: if (root.leading)
        root.leading.parent = leadingSlot
    onPillChanged: if (root.pill)
        root.pill.parent = pillSlot

    Rectangle {
        implicitWidth: 14 + 26 + 14 + texts.implicitWidth + trailing.implicitWidth + 14
        implicitHeight: Math.max(56, Math.max(texts.implicitHeight, trailing.implicitHeight) + 20)
        radius: 12
        color: root.selected ? KvPalette.selectedFill : "transparent"
        border.width: 1
        border.color: root.selected ? KvPalette.selectedBorder : "transparent"
        Behavior on color  {
            ColorAnimation {
                duration: 180
            }
        }
        Behavior on border.color  {
            ColorAnimation {
                duration: 180
            }
        }

        Item {
            id: leadingSlot
            x: 14
            width: 26
            height: parent.height
            onChildrenChanged: {
                for (let i = 0; i < children.length; ++i)
                    children[i].anchors.centerIn = leadingSlot;
            }
        }

        Column {
            id: texts
            x: 14 + 26 + 14
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - x - 14 - trailing.width
            spacing: 2

            KvLabel {
                width: parent.width
                text: root.title
                textStyle: KvText.body
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            KvLabel {
                visible: root.subtitle !== ""
                width: parent.width
                text: root.subtitle
                textStyle: KvText.small
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Row {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            leftPadding: children.length > 0 ? 8 : 0

            Item {
                id: pillSlot
                anchors.verticalCenter: parent.verticalCenter
                visible: root.pill !== null
                implicitWidth: root.pill ? root.pill.implicitWidth : 0
                implicitHeight: root.pill ? root.pill.implicitHeight : 0
            }
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                active: root.selected && root.trailingIcon === ""
                visible: active
                // A new selection pops a new check in.
                sourceComponent: PopIn {
                    KvIcon {
                        objectName: "rowCheck"
                        icon: KvIcons.check
                        size: 17
                        strokeWidth: 2.4
                        color: KvPalette.accent
                    }
                }
            }
            KvIcon {
                objectName: "rowTrailingIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.trailingIcon !== ""
                icon: root.trailingIcon
                size: 16
                strokeWidth: 1.8
                color: root.selected ? KvPalette.accent : KvPalette.faintText
            }
        }
    }
}
