import QtQuick
import Korvane

// One stat of the stats card: label, value and detail; a stat that opens
// the settings shows a chevron and is tappable.
Pressable {
    id: root

    required property statState stat
    property var open: null

    pressedScale: 0.98
    hoverColor: KvPalette.hover
    action: root.stat.opensSettings ? root.open : null
    implicitHeight: column.implicitHeight

    Column {
        id: column

        width: root.width
        padding: 16
        spacing: 6

        Item {
            width: parent.width - 32
            height: label.implicitHeight

            KvLabel {
                id: label

                width: parent.width - 16
                text: root.stat.label
                textStyle: KvText.label.withSize(9.5)
            }
            KvIcon {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: root.stat.opensSettings
                icon: KvIcons.chevronRight
                size: 14
                color: KvPalette.faintText
            }
        }
        Row {
            width: parent.width - 32

            KvLabel {
                id: value

                objectName: "statValue"
                text: root.stat.value
                textStyle: KvText.mono.withSize(16).withWeight(600)
            }
            KvLabel {
                objectName: "statSuffix"
                anchors.baseline: value.baseline
                visible: root.stat.valueSuffix !== ""
                text: root.stat.valueSuffix
                textStyle: KvText.mono.withSize(12.5).withColor(KvPalette.mutedText)
            }
        }
        KvProgressBar {
            visible: root.stat.progress >= 0
            width: parent.width - 32
            value: Math.max(0, root.stat.progress)
            barHeight: 4
        }
        KvLabel {
            objectName: "statDetail"
            visible: root.stat.detail !== ""
            width: parent.width - 32
            text: root.stat.detail
            textStyle: KvText.small.withSize(12).withColor(KvPalette.mutedText)
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
