import QtQuick
import Korvane

// The API key field: masked input, reveal and paste buttons, an outline that
// follows the error and the focus, and the shake of a refused key.
Item {
    id: root

    required property LoginPresenter presenter
    property real shake: 0

    objectName: "loginKeyField"
    implicitHeight: 52

    Connections {
        target: root.presenter
        function onFailed() {
            shakeAnimation.restart();
        }
        function onFocusRequested() {
            input.forceActiveFocus();
        }
    }

    NumberAnimation {
        id: shakeAnimation

        target: root
        property: "shake"
        from: 0
        to: 1
        duration: 420
    }

    // Three swings whose amplitude falls from 9 pixels to none.
    transform: Translate {
        x: Math.sin(6 * Math.PI * root.shake) * 9 * (1 - root.shake)
    }

    Rectangle {
        // The focus glow, 3 pixels outside the frame.
        anchors.fill: frame
        anchors.margins: -3
        radius: 15
        color: "transparent"
        border.width: 3
        border.color: KvPalette.keyFocusRing
        opacity: input.activeFocus && !root.presenter.hasError ? 1 : 0
        Behavior on opacity  {
            NumberAnimation {
                duration: 150
            }
        }
    }

    Rectangle {
        id: frame

        anchors.fill: parent
        radius: 12
        color: KvPalette.field
        border.width: 1
        border.color: root.presenter.hasError ? KvPalette.keyErrorBorder : input.activeFocus ? KvPalette.primary : KvPalette.borderStrong
        Behavior on border.color  {
            ColorAnimation {
                duration: 150
            }
        }

        FieldTapArea {
            input: input
        }
    }

    TextInput {
        id: input

        objectName: "loginKeyInput"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: buttons.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        clip: true
        text: root.presenter.keyText
        enabled: root.presenter.idle
        echoMode: root.presenter.reveal ? TextInput.Normal : TextInput.Password
        passwordCharacter: "•"
        font: KvText.mono.withSize(14.5).withLetterSpacing(root.presenter.reveal ? 0 : 1.5).font
        color: KvPalette.text
        selectionColor: KvPalette.selection
        selectedTextColor: KvPalette.text
        selectByMouse: true
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData | Qt.ImhPreferLatin
        Accessible.name: I18n.tr("Enter your API key")
        onTextEdited: root.presenter.edit(input.text)
        onAccepted: root.presenter.submit()

        KvLabel {
            anchors.verticalCenter: parent.verticalCenter
            visible: input.text.length === 0
            text: I18n.tr("Enter your API key")
            textStyle: KvText.mono.withColor(KvPalette.faintText)
            size: 14.5
        }
    }

    Row {
        id: buttons

        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter

        KvIconButton {
            objectName: "loginReveal"
            icon: root.presenter.revealIcon
            tooltip: root.presenter.revealTooltip
            size: 38
            iconSize: 17
            action: root.presenter.idle ? () => root.presenter.toggleReveal() : null
        }
        KvIconButton {
            objectName: "loginPaste"
            icon: "clipboard"
            tooltip: I18n.tr("Paste from clipboard")
            size: 38
            iconSize: 17
            action: root.presenter.idle ? () => root.presenter.paste() : null
        }
    }
}
