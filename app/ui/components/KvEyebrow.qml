import QtQuick
import Korvane

// A small rounded chip with a blue dot and an upper-case caption.
Rectangle {
    id: root

    required property string text

    implicitWidth: row.implicitWidth + 28
    implicitHeight: row.implicitHeight + 12
    radius: height / 2
    color: KvPalette.pillFill
    border.width: 1
    border.color: KvPalette.border

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: KvPalette.primary
        }
        KvLabel {
            objectName: "eyebrowText"
            anchors.verticalCenter: parent.verticalCenter
            text: KvRules.upper(root.text)
            textStyle: KvText.body.withSize(11).withWeight(600).withLetterSpacing(2).withColor(KvPalette.eyebrowText)
        }
    }
}
