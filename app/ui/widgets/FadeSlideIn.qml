import QtQuick
import Korvane

// Lets its content fade in while rising `offset` pixels into place, once,
// after `delay` ms (entry delays of lists: KvMotion.stagger). The content is
// built once; only its opacity and position move. Its size follows the first
// child's implicit size; children may fill it.
Item {
    id: root

    default property alias content: holder.data
    property int delay: 0
    property real offset: 16
    property int duration: 500
    property real progress: 0

    implicitWidth: holder.children.length > 0 ? holder.children[0].implicitWidth : 0
    implicitHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0

    Component.onCompleted: {
        if (root.delay <= 0)
            entrance.start();
        else
            wait.start();
    }

    Item {
        id: holder

        width: root.width
        height: root.height
        opacity: Math.max(0, Math.min(1, root.progress))

        transform: Translate {
            y: (1 - root.progress) * root.offset
        }
    }

    // Destroyed with the item, so an entrance whose item left first never starts.
    Timer {
        id: wait

        interval: root.delay
        onTriggered: entrance.start()
    }

    NumberAnimation {
        id: entrance

        target: root
        property: "progress"
        from: 0
        to: 1
        duration: root.duration
        easing: KvCurves.emphasized
    }
}
