import QtQuick
import QtQuick.Controls.Basic as Controls
import Korvane

// The narrow sign-in layout: the form over the animated background, centred
// in the height when there is room, scrolling when there is not.
Item {
    id: root

    required property LoginPresenter presenter
    property bool showAppUpdates: false
    signal appUpdatesRequested

    objectName: "loginCompact"

    Atmosphere {
        anchors.fill: parent
        intensity: 1
    }

    Flickable {
        id: scroller

        Controls.ScrollBar.vertical: KvScrollBar {
        }

        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(form.height, height + 1)
        boundsBehavior: Flickable.DragAndOvershootBounds

        // A tap beside the controls takes the key field's focus away, as the
        // screen's does outside this area: the flickable would keep the tap
        // from every handler below it.
        Item {
            width: scroller.contentWidth
            height: scroller.contentHeight

            TapHandler {
                onTapped: root.forceActiveFocus()
            }
        }

        LoginForm {
            id: form

            readonly property real side: LayoutX.pagePadding(root.width) + 4

            presenter: root.presenter
            compact: true
            showAppUpdates: root.showAppUpdates
            minimumHeight: scroller.height
            width: Math.min(440, root.width - 2 * side)
            x: (root.width - width) / 2
            onAppUpdatesRequested: root.appUpdatesRequested()
        }
    }
}
