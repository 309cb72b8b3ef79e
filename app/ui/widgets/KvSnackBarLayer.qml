import QtQuick
import Korvane

// Shows the host's snack bar floating at the bottom of the window: raised
// surface, rounded 10 with a hairline border drawn inside the edge.
Item {
    id: root

    required property SnackBarHost host

    Rectangle {
        id: bar

        objectName: "snackBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16 - (1 - bar.opacity) * 12
        width: Math.min(root.width - 32, 560)
        height: message.implicitHeight + 28
        radius: KvTheme.theme.snackBarRadius
        color: KvTheme.theme.snackBarBackground
        border.width: 1
        border.color: KvTheme.theme.snackBarBorder
        opacity: root.host.showing ? 1 : 0
        visible: bar.opacity > 0

        Text {
            id: message

            objectName: "snackBarText"
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            text: root.host.text
            color: KvTheme.theme.snackBarText
            font: KvTheme.theme.snackBarFont
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        Behavior on opacity  {
            NumberAnimation {
                duration: 250
                easing.type: Easing.BezierSpline
                easing.bezierCurve: KvCurves.emphasized
            }
        }
    }
}
