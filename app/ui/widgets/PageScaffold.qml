import QtQuick
import Korvane

// The frame of a page: a plain surface, optionally the animated background,
// and a column of the top bar, the body (all remaining height) and the
// optional bottom bar. Bars keep their implicit heights; everything is as
// wide as the page and clipped to it, and a scrolled body to its own slot so
// that it never paints over the bars.
//   PageScaffold { atmosphere: true; topBar: KvTopBar { ... }; body: Flickable { ... } }
Item {
    id: root

    property Item topBar: null
    property Item body: null
    property Item bottomBar: null
    property bool atmosphere: false
    property bool connected: false
    property color background: "transparent"

    function place(item: Item, slot: Item, fill: bool) {
        if (!item)
            return;
        item.parent = slot;
        item.x = 0;
        item.y = 0;
        item.width = Qt.binding(() => slot.width);
        if (fill)
            item.height = Qt.binding(() => slot.height);
    }

    clip: true
    onTopBarChanged: root.place(root.topBar, topSlot, false)
    onBodyChanged: root.place(root.body, bodySlot, true)
    onBottomBarChanged: root.place(root.bottomBar, bottomSlot, false)
    Component.onCompleted: {
        root.place(root.topBar, topSlot, false);
        root.place(root.body, bodySlot, true);
        root.place(root.bottomBar, bottomSlot, false);
    }

    Rectangle {
        anchors.fill: parent
        color: root.background
    }

    Loader {
        anchors.fill: parent
        active: root.atmosphere

        sourceComponent: Atmosphere {
            connected: root.connected
            intensity: 1
        }
    }

    Item {
        id: topSlot

        objectName: "pageTopBar"
        width: root.width
        height: root.topBar ? root.topBar.height : 0
    }

    Item {
        id: bodySlot

        objectName: "pageBody"
        y: topSlot.height
        clip: true
        width: root.width
        height: root.height - topSlot.height - bottomSlot.height
    }

    Item {
        id: bottomSlot

        objectName: "pageBottomBar"
        y: root.height - bottomSlot.height
        width: root.width
        height: root.bottomBar ? root.bottomBar.height : 0
    }
}
