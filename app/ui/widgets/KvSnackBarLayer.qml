import QtQuick
import Korvane

// Shows the host's snack bar floating at the bottom of the window: raised
// surface, rounded 10 with a hairline border drawn inside the edge. A
// message wraps in up to 560 pixels; a confirmation is one line of 320 after
// a green check, centred under the item the host names.
Item {
    id: root

    required property SnackBarHost host

    Rectangle {
        id: bar

        readonly property bool confirmation: root.host.confirmation
        readonly property real centreX: root.host.over ? root.host.over.mapToItem(root, root.host.over.width / 2, 0).x : root.width / 2

        objectName: "snackBar"
        x: Math.max(16, Math.min(root.width - 16 - bar.width, bar.centreX - bar.width / 2))
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16 - (1 - bar.opacity) * 12
        width: Math.min(root.width - 32, bar.confirmation ? 320 : 560)
        height: message.implicitHeight + 28
        radius: KvTheme.theme.snackBarRadius
        color: KvTheme.theme.snackBarBackground
        border.width: 1
        border.color: KvTheme.theme.snackBarBorder
        opacity: root.host.showing ? 1 : 0
        visible: bar.opacity > 0

        KvIcon {
            id: check

            objectName: "snackBarCheck"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.confirmation
            icon: KvIcons.check
            size: 18
            strokeWidth: 2.4
            color: KvPalette.connectedText
        }
        Text {
            id: message

            objectName: "snackBarText"
            anchors.verticalCenter: parent.verticalCenter
            x: bar.confirmation ? check.x + check.width + 10 : 16
            width: parent.width - x - 16
            text: root.host.text
            color: KvTheme.theme.snackBarText
            font: KvTheme.theme.snackBarFont
            wrapMode: bar.confirmation ? Text.NoWrap : Text.Wrap
            elide: bar.confirmation ? Text.ElideRight : Text.ElideNone
            maximumLineCount: bar.confirmation ? 1 : 1000
            textFormat: Text.PlainText
        }

        Behavior on opacity  {
            NumberAnimation {
                duration: 250
                easing: KvCurves.emphasized
            }
        }
    }
}
