import QtQuick
import Korvane

// Traffic left with its bar, or the ISP plan's unlimited bandwidth.
Column {
    id: root

    required property membershipView membership

    spacing: 8

    Item {
        width: root.width
        height: Math.max(label.implicitHeight, value.implicitHeight)

        KvLabel {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: root.membership.usageLabel
            textStyle: KvText.small
        }
        Row {
            id: value
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter

            KvLabel {
                objectName: "usageValue"
                text: root.membership.usageValue
                textStyle: KvText.mono.withWeight(500).withColor(KvPalette.brightText)
                size: 12.5
            }
            KvLabel {
                visible: root.membership.usageQuota !== ""
                text: root.membership.usageQuota
                textStyle: KvText.mono.withColor(KvPalette.mutedText)
                size: 12.5
            }
        }
    }
    KvProgressBar {
        objectName: "usageBar"
        visible: root.membership.usageBar
        width: root.width
        value: root.membership.usageShare
        barHeight: 6
    }
}
