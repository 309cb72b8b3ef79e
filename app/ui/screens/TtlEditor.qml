import QtQuick
import Korvane

// The session length: presets five or three to a line, and a stepper of 30
// seconds between 30 seconds and a day.
Column {
    id: root

    required property SettingsPresenter presenter
    readonly property real presetWidth: root.presenter.presetWidth(root.width)

    objectName: "ttlEditor"
    topPadding: 4
    spacing: 12

    Item {
        width: root.width
        height: 20

        KvLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.tr("Session length (TTL)")
            textStyle: KvText.body.withSize(13.5).withColor(KvPalette.mutedText)
        }
        KvLabel {
            objectName: "ttlValue"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.presenter.ttlText
            textStyle: KvText.mono
            size: 12.5
        }
    }

    Flow {
        objectName: "ttlPresets"
        width: root.width
        spacing: 6

        Repeater {
            model: root.presenter.presets
            onItemAdded: (index, item) => item.width = Qt.binding(() => root.presetWidth)

            delegate: Pressable {
                id: preset

                required property ttlPreset modelData

                objectName: "ttlPreset" + preset.modelData.seconds
                height: 38
                pressedScale: 0.96
                semanticLabel: preset.modelData.label
                action: () => root.presenter.chooseTtl(preset.modelData.seconds)

                Rectangle {
                    width: preset.width
                    height: 38
                    radius: 10
                    color: preset.modelData.selected ? KvPalette.presetSelectedFill : KvPalette.controlFill
                    border.width: 1
                    border.color: preset.modelData.selected ? KvPalette.primary : KvPalette.border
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

                    KvLabel {
                        anchors.centerIn: parent
                        text: preset.modelData.label
                        textStyle: KvText.body.withSize(13).withColor(preset.modelData.selected ? KvPalette.accent : KvPalette.secondaryText)
                    }
                }
            }
        }
    }

    Item {
        width: root.width
        height: 38

        KvLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.tr("Custom (seconds)")
            textStyle: KvText.small
        }

        Rectangle {
            anchors.right: parent.right
            width: stepper.width
            height: 38
            radius: 10
            color: KvPalette.controlFill
            border.width: 1
            border.color: KvPalette.border

            Row {
                id: stepper

                TtlStepButton {
                    objectName: "ttlMinus"
                    label: "\u2212"
                    onTapped: root.presenter.stepTtlDown()
                }
                KvLabel {
                    width: 64
                    height: 38
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: root.presenter.ttlSeconds
                    textStyle: KvText.mono
                    size: 13.5
                }
                TtlStepButton {
                    objectName: "ttlPlus"
                    label: "+"
                    onTapped: root.presenter.stepTtlUp()
                }
            }
        }
    }
}
