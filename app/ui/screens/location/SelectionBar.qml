import QtQuick
import Korvane

// The residential draft as chips, each removable, over the button that
// applies it. Chips are keyed by their part and value, so only a new chip
// pops in.
Rectangle {
    id: root

    required property ResidentialPickerPresenter presenter
    property real padding: 20

    objectName: "selectionBar"
    implicitHeight: column.implicitHeight + 28
    color: KvPalette.selectionBar

    Rectangle {
        width: parent.width
        height: 1
        color: KvPalette.border
    }

    ListModel {
        id: chips
    }

    // Brings the model to the presenter's chips: same keys stay, new ones are inserted.
    function sync() {
        const wanted = root.presenter.chips;
        for (let i = chips.count - 1; i >= 0; --i) {
            if (!wanted.some(chip => chip.key === chips.get(i).key))
                chips.remove(i);
        }
        for (let i = 0; i < wanted.length; ++i) {
            const chip = wanted[i];
            const values = {
                "key": chip.key,
                "part": chip.part,
                "label": chip.label,
                "flag": chip.flag,
                "separator": chip.separator,
                "maxWidth": chip.maxWidth,
                "removeTooltip": root.presenter.removeTooltip
            };
            if (i < chips.count && chips.get(i).key === chip.key)
                chips.set(i, values);
            else
                chips.insert(i, values);
        }
    }

    Connections {
        target: root.presenter
        function onChanged() {
            root.sync();
        }
    }
    Component.onCompleted: root.sync()

    Column {
        id: column

        x: root.padding
        y: 14
        width: root.width - 2 * root.padding
        spacing: 12

        Item {
            width: parent.width
            height: Math.max(30, chipFlow.implicitHeight)
            Behavior on height  {
                NumberAnimation {
                    duration: 280
                    easing: KvCurves.emphasized
                }
            }

            Row {
                anchors.verticalCenter: parent.verticalCenter
                visible: chips.count === 0
                spacing: 8

                KvFlag {
                    anchors.verticalCenter: parent.verticalCenter
                    code: ""
                    flagWidth: 20
                }
                KvLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.presenter.randomDraftText
                    textStyle: KvText.body
                }
            }

            Flow {
                id: chipFlow

                width: parent.width
                spacing: 6

                Repeater {
                    model: chips

                    Row {
                        id: chip

                        required property string key
                        required property string part
                        required property string label
                        required property string flag
                        required property string separator
                        required property int maxWidth
                        required property string removeTooltip

                        objectName: "chip_" + chip.key
                        spacing: 6

                        KvIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: chip.separator === "chevron"
                            icon: KvIcons.chevronRight
                            size: 14
                            color: KvPalette.faintText
                        }
                        KvLabel {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: chip.separator === "plus"
                            text: "+"
                            textStyle: KvText.small
                        }
                        PopIn {
                            anchors.verticalCenter: parent.verticalCenter

                            Rectangle {
                                implicitWidth: chipRow.implicitWidth + 10
                                implicitHeight: 30
                                radius: 15
                                color: KvPalette.chipSelectedFill
                                border.width: 1
                                border.color: KvPalette.selectedBorder

                                Row {
                                    id: chipRow

                                    x: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 6

                                    KvFlag {
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: chip.flag !== ""
                                        code: chip.flag
                                        flagWidth: 18
                                    }
                                    KvLabel {
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: chip.maxWidth > 0 ? Math.min(implicitWidth, chip.maxWidth) : implicitWidth
                                        text: chip.label
                                        textStyle: KvText.small
                                        elide: Text.ElideRight
                                    }
                                    KvIconButton {
                                        objectName: "remove_" + chip.part
                                        anchors.verticalCenter: parent.verticalCenter
                                        icon: KvIcons.x
                                        tooltip: chip.removeTooltip
                                        size: 24
                                        iconSize: 13
                                        action: () => root.presenter.removeChip(chip.part)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        KvButton {
            objectName: "confirmLocation"
            width: parent.width
            expand: true
            text: root.presenter.confirmLabel
            trailingIcon: KvIcons.arrowRight
            action: () => root.presenter.confirm()
        }
    }
}
