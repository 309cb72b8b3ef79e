import QtQuick
import QtQuick.Controls.Basic
import Korvane

// The app's scroll bar: 4 wide, fully rounded, thumb white at 12 % in every state.
//   Flickable { ScrollBar.vertical: KvScrollBar {} }
ScrollBar {
    id: root

    objectName: "scrollBar"
    padding: 2

    contentItem: Rectangle {
        implicitWidth: KvTheme.theme.scrollBarThickness
        implicitHeight: KvTheme.theme.scrollBarThickness
        radius: Math.min(KvTheme.theme.scrollBarRadius, Math.min(width, height) / 2)
        color: KvTheme.theme.scrollBarThumb
        opacity: root.policy === ScrollBar.AlwaysOn || (root.active && root.size < 1) ? 1 : 0

        Behavior on opacity  {
            NumberAnimation {
                duration: 250
            }
        }
    }

    background: Item {
    }
}
