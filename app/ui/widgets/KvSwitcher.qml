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
                "key": root.key
            });
        holder.content = root.delegate.createObject(holder, {
                "value": root.value
            });
        return holder;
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
        leaving.createObject(root, {
                "slot": outgoing
            }).start();
        if (root.current)
            entering.createObject(root, {
                    "slot": root.current
                }).start();
    }

    implicitWidth: root.current ? root.current.implicitWidth : 0
    implicitHeight: root.current ? root.current.implicitHeight : 0
    onKeyChanged: {
        if (root.complete)
            Qt.callLater(root.sync);
    }
    onValueChanged: {
        if (root.complete)
            Qt.callLater(root.sync);
    }
    Component.onCompleted: {
        root.current = root.make();
        root.complete = true;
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

            property var key
            property var content: null
            property real shift: 0

            anchors.centerIn: parent
            implicitWidth: slot.content ? slot.content.implicitWidth : 0
            implicitHeight: slot.content ? slot.content.implicitHeight : 0
            width: root.fill ? slots.width : slot.implicitWidth
            height: root.fill ? slots.height : slot.implicitHeight
            onContentChanged: if (root.fill && slot.content)
                slot.content.anchors.fill = slot

            transform: Translate {
                x: root.axis === Qt.Horizontal ? slot.shift * slot.width : 0
                y: root.axis === Qt.Vertical ? slot.shift * slot.height : 0
            }
        }
    }

    Component {
        id: entering

        ParallelAnimation {
            id: enter

            required property Item slot

            onFinished: enter.destroy()

            NumberAnimation {
                target: enter.slot
                property: "scale"
                from: root.scaleFrom
                to: 1
                duration: root.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: KvCurves.emphasized
            }

            NumberAnimation {
                target: enter.slot
                property: "opacity"
                from: 0
                to: 1
                duration: root.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: KvCurves.emphasized
            }

            NumberAnimation {
                target: enter.slot
                property: "shift"
                from: root.shiftBy
                to: 0
                duration: root.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: KvCurves.emphasized
            }
        }
    }

    Component {
        id: leaving

        ParallelAnimation {
            id: leave

            required property Item slot

            onFinished: {
                leave.slot.destroy();
                leave.destroy();
            }

            NumberAnimation {
                target: leave.slot
                property: "scale"
                to: root.scaleFrom
                duration: root.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: KvCurves.easeIn
            }

            NumberAnimation {
                target: leave.slot
                property: "opacity"
                to: 0
                duration: root.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: KvCurves.easeIn
            }

            NumberAnimation {
                target: leave.slot
                property: "shift"
                to: root.shiftBy
                duration: root.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: KvCurves.easeIn
            }
        }
    }
}
