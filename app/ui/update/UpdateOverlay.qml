import QtQuick
import QtQuick.Controls.Basic as Controls
import Korvane

// The update dialog above everything the root holds (pages, sheets, dialogs,
// snack bars): a 70 % barrier and the dialog centred on it, shown while the
// dialog is open or an update is required. The root binds `excluding` to
// shut the content below out of focus and accessibility.
Item {
    id: root

    readonly property UpdateOverlayPresenter presenter: UpdateOverlayPresenter {
        updates: UpdateScope
    }
    readonly property bool shown: root.presenter.shown
    // Set once the focus to give back is known.
    property bool excluding: false
    property Item focusToRestore: null
    property bool focusPending: false
    // The home page is not on top while a page, sheet or dialog covers it.
    readonly property bool covered: Navigator.depth > 0 || Navigator.modalCount > 0

    objectName: "updateOverlayLayer"
    visible: root.shown

    Component.onCompleted: {
        root.presenter.setCovered(root.covered);
        if (root.shown)
            root.takeFocus();
    }
    onCoveredChanged: root.presenter.setCovered(root.covered)
    onShownChanged: {
        if (root.shown) {
            root.takeFocus();
            return;
        }
        root.focusPending = false;
        root.excluding = false;
        const item = root.focusToRestore;
        root.focusToRestore = null;
        if (item && item.Window.window)
            item.forceActiveFocus();
    }

    function takeFocus() {
        root.focusToRestore = root.Window.activeFocusItem;
        root.excluding = true;
        root.focusPending = true;
        // Once the current change has settled and the dialog's panel is built.
        Qt.callLater(root.focusDialog);
    }

    function focusDialog() {
        if (!root.focusPending)
            return;
        root.focusPending = false;
        if (root.shown)
            dialog.forceActiveFocus();
    }

    Rectangle {
        objectName: "updateBarrier"
        anchors.fill: parent
        color: KvPalette.scrim
        opacity: 0.7
        Accessible.role: Accessible.Button
        Accessible.name: root.presenter.barrierLabel
        Accessible.ignored: !root.presenter.dismissible
        Accessible.onPressAction: root.presenter.close()
    }
    // Takes every press, wheel and hover, so nothing below reacts.
    MouseArea {
        objectName: "updateBarrierArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onClicked: if (root.presenter.dismissible)
            root.presenter.close()
        onWheel: wheel => wheel.accepted = true
    }

    FocusScope {
        id: dialog

        readonly property real margin: 16

        objectName: "updateDialog"
        width: Math.min(500, root.width - 2 * dialog.margin)
        height: Math.min(scroller.contentHeight, root.height - 2 * dialog.margin)
        anchors.centerIn: parent
        Keys.onEscapePressed: root.presenter.close()
        Accessible.role: Accessible.Dialog
        Accessible.name: root.presenter.dialogLabel

        // Presses on the dialog stay there.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }

        Rectangle {
            anchors.fill: parent
            radius: 18
            color: KvPalette.raised
            border.width: 1
            border.color: KvPalette.border
        }

        Flickable {
            id: scroller

            Controls.ScrollBar.vertical: KvScrollBar {
            }

            objectName: "updateScroller"
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            contentWidth: width
            contentHeight: panel.height + 48
            interactive: scroller.contentHeight > scroller.height
            boundsBehavior: Flickable.StopAtBounds

            Loader {
                id: panel

                x: 23
                y: 23
                width: scroller.width - 46
                sourceComponent: root.presenter.required ? requiredPanel : updatePanel
            }
        }
    }

    Component {
        id: updatePanel

        UpdatePanel {
        }
    }

    Component {
        id: requiredPanel

        RequiredUpdatePanel {
        }
    }
}
