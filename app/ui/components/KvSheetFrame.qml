import QtQuick
import QtQuick.Controls.Basic as Controls
import Korvane

// The frame every bottom sheet shares: raised surface with rounded top
// corners and a hairline top edge, the drag handle, a header with the close
// button, and the content below, scrolling when the sheet is capped.
// Dragging the handle or header down far enough closes the sheet.
Item {
    id: root

    required property string title
    default property alias content: body.data

    readonly property Item contentItem: body.children.length > 0 ? body.children[0] : null
    property real dragOffset: 0

    implicitHeight: header.y + header.height + (root.contentItem ? root.contentItem.implicitHeight : 0) + 12

    transform: Translate {
        y: root.dragOffset
    }

    Rectangle {
        // Extends below the bottom edge so only the top corners show rounded.
        width: parent.width
        height: parent.height + 22
        radius: 22
        color: KvPalette.raised
        border.width: 1
        border.color: KvPalette.border
    }

    Rectangle {
        objectName: "sheetHandle"
        y: 10
        anchors.horizontalCenter: parent.horizontalCenter
        width: 38
        height: 5
        radius: 2.5
        color: KvPalette.handle
    }

    Item {
        id: header
        y: 22
        x: 20
        width: parent.width - 28
        height: 44

        KvLabel {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - closeButton.width - 8
            text: root.title
            textStyle: KvText.heading
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        KvIconButton {
            id: closeButton
            objectName: "sheetClose"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            icon: KvIcons.x
            tooltip: I18n.tr("Close")
            size: 36
            iconSize: 17
            action: () => Navigator.closeModal()
        }
    }

    // The drag area: the handle and the header.
    Item {
        width: parent.width
        height: header.y + header.height
        DragHandler {
            target: null
            xAxis.enabled: false
            onTranslationChanged: root.dragOffset = Math.max(0, translation.y)
            onActiveChanged: if (!active) {
                if (root.dragOffset > Math.min(120, root.height * 0.3))
                    Navigator.closeModal();
                else
                    settle.start();
            }
        }
    }
    NumberAnimation {
        id: settle
        target: root
        property: "dragOffset"
        to: 0
        duration: 200
        easing: KvCurves.easeOut
    }

    Flickable {
        Controls.ScrollBar.vertical: KvScrollBar {
        }
        y: header.y + header.height
        width: parent.width
        height: parent.height - y
        contentWidth: width
        contentHeight: root.contentItem ? root.contentItem.implicitHeight + 12 : 0
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        Item {
            id: body
            width: parent.width
            height: root.contentItem ? root.contentItem.implicitHeight : 0
            onChildrenChanged: {
                for (let i = 0; i < children.length; ++i) {
                    children[i].anchors.left = body.left;
                    children[i].anchors.right = body.right;
                }
            }
        }
    }
}
