import QtQuick
import Korvane

// What a tooltip looks like: white Geist 12 (600) on the primary blue,
// rounded 8. The tooltip layer places it; it shows after the pointer has
// rested `KvTheme.theme.toolTipDelay` (250) ms.
Rectangle {
    id: root

    property string text

    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 10
    radius: KvTheme.theme.toolTipRadius
    color: KvTheme.theme.toolTipBackground

    Text {
        id: label

        anchors.centerIn: parent
        text: root.text
        color: KvTheme.theme.toolTipText
        font: KvTheme.theme.toolTipFont
        textFormat: Text.PlainText
    }
}
