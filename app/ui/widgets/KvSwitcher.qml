import QtQuick
import Korvane

// Cross-fades between keyed contents with a short slide. Each content is
// made from `delegate` with the `value` of its moment as a required
// property, set once: the outgoing one keeps showing its old value while the
// new one enters. A new value under the same key updates the content in place.
//   KvSwitcher {
//       key: presenter.statusKey; value: presenter.status
//       delegate: KvLabel { required property var value; text: value.title }
//   }
Item {
    id: root

    property var key
    property var value
    property Component delegate
    property int duration: 250
    property int axis: Qt.Vertical
    // How far (of its size) a content slides, and the scale it grows from.
    property real shiftBy: root.axis === Qt.Vertical ? 0.15 : 0.08
    property real scaleFrom: 1
    // Contents fill the switcher instead of sitting centred at their own size.
    property bool fill: false
    property var current: null
    property bool complete: false

    function make(): var {
        if (!root.delegate)
            return null;
        const holder = slotComponent.createObject(slots, {
                "key": root.key,
                "fill": Qt.binding(() => root.fill),
                "axis": Qt.binding(() => root.axis)
            });
        holder.content = root.delegate.createObject(holder, {
                "value": root.value
            });
        return holder;
    }

    // What an entering or leaving animation of `slot` plays with.
    function motion(slot: Item): var {
        return {
            "slot": slot,
            "duration": root.duration,
            "scaleFrom": root.scaleFrom,
            "shiftBy": root.shiftBy
        };
    }

    // Runs once after key and value have both settled, whichever changed
    // first: a new key makes new content, the same key updates it in place.
    function sync() {
        if (!root.current) {
            root.current = root.make();
            return;
        }
        if (root.current.key === root.key) {
            if (root.current.content)
                root.current.content.value = root.value;
            return;
        }
        const outgoing = root.current;
        root.current = root.make();
        leaving.createObject(root, root.motion(outgoing)).start();
        if (root.current)
            entering.createObject(root, root.motion(root.current)).start();
    }

    implicitWidth: root.current ? root.current.implicitWidth : 0
    implicitHeight: root.current ? root.current.implicitHeight : 0
    onKeyChanged: {
        if (root.complete)
            syncLater.start();
    }
    onValueChanged: {
        if (root.complete)
            syncLater.start();
    }
    Component.onCompleted: {
        root.current = root.make();
        root.complete = true;
    }

    // Defers sync to the event loop, once however many changes came first.
    Timer {
        id: syncLater

        interval: 0
        onTriggered: root.sync()
    }

    Item {
        id: slots

        anchors.fill: parent
    }

    // One content, centred, shifted by `shift` of its own size along the axis.
    Component {
        id: slotComponent

        Item {
            id: slot

            required property var key
            required property bool fill
            required property int axis
            property var content: null
            property real shift: 0

            anchors.centerIn: parent
            implicitWidth: slot.content ? slot.content.implicitWidth : 0
            implicitHeight: slot.content ? slot.content.implicitHeight : 0
            // With `fill` it fills `slots`, where it is made.
            width: slot.fill && slot.parent ? slot.parent.width : slot.implicitWidth
            height: slot.fill && slot.parent ? slot.parent.height : slot.implicitHeight
            onContentChanged: if (slot.fill && slot.content)
                slot.content.anchors.fill = slot

            transform: Translate {
                x: slot.axis === Qt.Horizontal ? slot.shift * slot.width : 0
                y: slot.axis === Qt.Vertical ? slot.shift * slot.height : 0
            }
        }
    }

    Component {
        id: entering

        ParallelAnimation {
            id: enter

            required property Item slot
            required property int duration
            required property real scaleFrom
            required property real shiftBy

            onFinished: enter.destroy()

            NumberAnimation {
                target: enter.slot
                property: "scale"
                from: enter.scaleFrom
                to: 1
                duration: enter.duration
                easing: KvCurves.emphasized
            }

            NumberAnimation {
                target: enter.slot
                property: "opacity"
                from: 0
                to: 1
                duration: enter.duration
                easing: KvCurves.emphasized
            }

            NumberAnimation {
                target: enter.slot
                property: "shift"
                from: enter.shiftBy
                to: 0
                duration: enter.duration
                easing: KvCurves.emphasized
            }
        }
    }

    Component {
        id: leaving

        ParallelAnimation {
            id: leave

            required property Item slot
            required property int duration
            required property real scaleFrom
            required property real shiftBy

            onFinished: {
                leave.slot.destroy();
                leave.destroy();
            }

            NumberAnimation {
                target: leave.slot
                property: "scale"
                to: leave.scaleFrom
                duration: leave.duration
                easing: KvCurves.easeIn
            }

            NumberAnimation {
                target: leave.slot
                property: "opacity"
                to: 0
                duration: leave.duration
                easing: KvCurves.easeIn
            }

            NumberAnimation {
                target: leave.slot
                property: "shift"
                to: leave.shiftBy
                duration: leave.duration
                easing: KvCurves.easeIn
            }
        }
    }
}
