import QtQuick
import Korvane

// The hosts that always go direct: the rules as removable chips and a field
// that adds one, cleaned up, or marks the field red when it is not a rule.
Column {
    id: root

    required property SettingsPresenter presenter

    function add() {
        if (root.presenter.addBypassRule(input.text))
            input.text = "";
    }

    objectName: "bypassList"
    spacing: 0

    SectionLabel {
        width: root.width
        text: I18n.tr("Bypass proxy for")
    }

    KvCard {
        width: root.width

        Column {
            width: parent.width
            spacing: 12

            KvLabel {
                width: parent.width
                text: I18n.tr("These sites and hosts always connect directly, without Korvane.")
                textStyle: KvText.small
                wrapMode: Text.Wrap
            }

            Item {
                width: parent.width
                height: chips.implicitHeight
                clip: true
                Behavior on height  {
                    NumberAnimation {
                        duration: 260
                        easing: KvCurves.easeOut
                    }
                }

                Flow {
                    id: chips

                    objectName: "bypassChips"
                    width: parent.width
                    spacing: 6

                    Repeater {
                        model: KeyedRows {
                            rows: root.presenter.bypassChips
                        }

                        delegate: PopIn {
                            id: chip

                            required property string key

                            objectName: "bypassRule_" + chip.key

                            Rectangle {
                                objectName: "bypassChip"
                                // Implicit: the pop-in around it takes its size from these.
                                implicitWidth: chipRow.implicitWidth + 16
                                implicitHeight: 30
                                radius: 8
                                color: KvPalette.controlFill
                                border.width: 1
                                border.color: KvPalette.border

                                Row {
                                    id: chipRow

                                    x: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 2

                                    KvLabel {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: chip.key
                                        textStyle: KvText.mono
                                        size: 12
                                    }
                                    KvIconButton {
                                        anchors.verticalCenter: parent.verticalCenter
                                        icon: "x"
                                        objectName: "removeRule"
                                        tooltip: {
                                            // Read again when the language changes.
                                            void Translations.language;
                                            return root.presenter.removeRuleTooltip(chip.key);
                                        }
                                        size: 24
                                        iconSize: 12
                                        action: () => root.presenter.removeBypassRule(chip.key)
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Row {
                width: parent.width
                spacing: 8

                Rectangle {
                    objectName: "bypassField"
                    width: parent.width - 50
                    height: 42
                    radius: 11
                    color: KvPalette.field
                    border.width: 1
                    border.color: root.presenter.bypassInvalid ? KvPalette.errorBorder : input.activeFocus ? KvPalette.primary : KvPalette.border
                    Behavior on border.color  {
                        ColorAnimation {
                            duration: 150
                        }
                    }

                    FieldTapArea {
                        input: input
                    }

                    TextInput {
                        id: input

                        objectName: "bypassInput"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.margins: 14
                        anchors.verticalCenter: parent.verticalCenter
                        clip: true
                        font: KvText.body.font
                        color: KvPalette.text
                        selectByMouse: true
                        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                        onTextEdited: root.presenter.clearBypassInvalid()
                        onAccepted: root.add()

                        KvLabel {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: input.text.length === 0
                            text: I18n.tr("example.com or *.example.com")
                            textStyle: KvText.body.withColor(KvPalette.faintText)
                        }
                    }
                }

                Pressable {
                    objectName: "bypassAdd"
                    width: 42
                    height: 42
                    pressedScale: 0.9
                    semanticLabel: I18n.tr("Add")
                    action: () => root.add()

                    Rectangle {
                        width: 42
                        height: 42
                        radius: 11
                        color: KvPalette.tintedButtonFill
                        border.width: 1
                        border.color: KvPalette.selectedBorder

                        KvIcon {
                            anchors.centerIn: parent
                            icon: KvIcons.plus
                            size: 18
                            color: KvPalette.accent
                            strokeWidth: 2
                        }
                    }
                }
            }
        }
    }
}
