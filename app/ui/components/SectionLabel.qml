import QtQuick
import Korvane

// A section heading in upper case, with an optional flag and trailing view.
Item {
    id: root

    required property string text
    property Item trailing: null
    property string flagCode: ""
    property bool showFlag: false

    onTrailingChanged: if (root.trailing)
        root.trailing.parent = trailingSlot

    implicitWidth: row.implicitWidth + 8
    implicitHeight: row.implicitHeight + 10

    Row {
        id: row
        x: 4
        width: root.width - 8
        spacing: 7

        KvFlag {
            visible: root.showFlag
            anchors.verticalCenter: parent.verticalCenter
            code: root.flagCode
            flagWidth: 16
        }
        KvLabel {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - (root.showFlag ? 23 : 0) - trailingSlot.width
            text: KvRules.upper(root.text)
            textStyle: KvText.label
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Item {
            id: trailingSlot
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: root.trailing ? root.trailing.implicitWidth : 0
            implicitHeight: root.trailing ? root.trailing.implicitHeight : 0
            width: implicitWidth
            height: implicitHeight
        }
    }
}
