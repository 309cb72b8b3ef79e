import QtQuick
import Korvane

// The search box: icon, one-line input with its hint, and a clear button
// while there is text. Every edit is reported through `edited`.
Rectangle {
    id: root

    property string value: ""
    required property string hint
    signal edited(string text)

    readonly property bool focused: input.activeFocus

    // A caller's new value replaces the text; the same value keeps the cursor.
    onValueChanged: if (input.text !== root.value)
        input.text = root.value

    implicitWidth: 280
    implicitHeight: 46
    radius: 11
    color: KvPalette.field
    border.width: 1
    border.color: root.focused ? KvPalette.primary : KvPalette.border
    Behavior on border.color  {
        ColorAnimation {
            duration: 150
        }
    }

    // The focus ring: spread 3, no blur.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.margins: -3
        radius: root.radius + 3
        color: KvPalette.focusRing
        opacity: root.focused ? 1 : 0
        Behavior on opacity  {
            NumberAnimation {
                duration: 150
            }
        }
    }

    FieldTapArea {
        input: input
    }

    KvIcon {
        id: searchIcon
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        icon: KvIcons.search
        size: 17
        strokeWidth: 1.8
        color: root.focused ? KvPalette.mutedText : KvPalette.faintText
    }

    TextInput {
        id: input
        objectName: "searchInput"
        anchors.left: searchIcon.right
        anchors.leftMargin: 10
        anchors.right: clear.left
        anchors.verticalCenter: parent.verticalCenter
        text: root.value
        font: KvText.body.withSize(14.5).withWeight(400).font
        color: KvPalette.text
        selectionColor: KvPalette.selection
        selectedTextColor: KvPalette.text
        clip: true
        Accessible.name: root.hint
        // The field parents its cursor to itself once made.
        cursorDelegate: Rectangle {
            id: cursor

            width: 2
            color: KvPalette.accent
            visible: (cursor.parent as TextInput)?.cursorVisible ?? false
        }
        onTextEdited: root.edited(input.text)

        KvLabel {
            anchors.verticalCenter: parent.verticalCenter
            visible: input.text === ""
            text: root.hint
            textStyle: KvText.body.withSize(14.5).withWeight(400).withColor(KvPalette.faintText)
        }
    }

    Item {
        id: clear
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: input.text !== "" ? 36 : 10
        height: 36

        KvIconButton {
            objectName: "searchClear"
            anchors.centerIn: parent
            icon: KvIcons.x
            tooltip: I18n.tr("Clear")
            size: 36
            iconSize: 15
            opacity: input.text !== "" ? 1 : 0
            scale: input.text !== "" ? 1 : 0.8
            visible: opacity > 0
            action: input.text !== "" ? () => {
                input.text = "";
                root.edited("");
            } : null
            Behavior on opacity  {
                NumberAnimation {
                    duration: 150
                }
            }
            Behavior on scale  {
                NumberAnimation {
                    duration: 150
                }
            }
        }
    }
}
