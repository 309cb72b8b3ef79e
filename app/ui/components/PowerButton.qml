import QtQuick
import Korvane

// The round connect and disconnect control: its colour, rings, orbit and
// glow show the connection status; a tap calls `action` in every status.
Item {
    id: root

    // A ConnectionStatus value.
    required property int status
    property var action: null
    // The core's diameter; the control is 1.7 times as wide.
    property real size: 144
    // The accessible label; the dashboard says "Disconnect" where a failed
    // restore makes the button disconnect.
    property string label: root.look.label

    readonly property var look: PowerButtonRules.look(root.status)
    readonly property bool connected: root.status === ConnectionStatus.connected
    readonly property bool connecting: root.status === ConnectionStatus.connecting
    property real connectedAt: 0
    property real orbitPhase: 0
    property int shownStatus: -1
    property int previousStatus: -1

    implicitWidth: 1.7 * root.size
    implicitHeight: 1.7 * root.size

    Accessible.role: Accessible.Button
    Accessible.name: root.label
    Accessible.onPressAction: root.press()

    function press() {
        Haptics.lightImpact();
        if (typeof root.action === "function")
            root.action();
    }

    function sync() {
        // From the status itself: the bindings on it may not have run yet.
        const connecting = root.status === ConnectionStatus.connecting;
        if (connecting && orbit.paused)
            orbit.resume();
        else if (connecting && !orbit.running)
            orbit.start();
        else if (!connecting && orbit.running && !orbit.paused)
            orbit.pause();
        if (root.connected)
            root.connectedAt = clock.elapsed;
        // A change into connected, not the first build, is felt.
        if (root.shownStatus >= 0 && root.shownStatus !== root.status && root.connected)
            Haptics.mediumImpact();
        if (root.shownStatus !== root.status)
            root.previousStatus = root.shownStatus;
        root.shownStatus = root.status;
    }
    onStatusChanged: root.sync()
    Component.onCompleted: root.sync()

    AmbientTicker {
        id: clock
        running: root.visible
    }
    readonly property real breath: PowerButtonRules.glowBreath(clock.elapsed)

    // Turns while connecting and stops where it is otherwise: the next
    // connect resumes the turn instead of starting again at 12 o'clock.
    NumberAnimation {
        id: orbit

        target: root
        property: "orbitPhase"
        from: 0
        to: 1
        duration: 1100
        loops: Animation.Infinite
    }

    // Rings, only while connected.
    PowerRings {
        objectName: "powerRings"
        anchors.fill: parent
        visible: root.connected
        t: root.connected ? PowerButtonRules.ringsPhase(clock.elapsed, root.connectedAt) : -1
        radius: root.size / 2
        color: KvPalette.connected
    }

    // Glow: a thin halo ring and a soft drop glow, breathing. One pre-blurred
    // disc per status colour, crossfaded as the colour moves.
    Item {
        id: glow
        width: root.size
        height: root.size
        anchors.centerIn: parent

        property color shown: root.look.color
        Behavior on shown  {
            ColorAnimation {
                duration: 600
            }
        }

        Rectangle {
            readonly property real spread: 8 + 4 * root.breath
            anchors.centerIn: parent
            width: root.size + 2 * spread
            height: width
            radius: width / 2
            color: KvPalette.withAlpha(glow.shown, 0.05 + 0.03 * root.breath)
        }

        Repeater {
            model: [KvPalette.primary, KvPalette.connected, KvPalette.danger]
            delegate: KvShadow {
                required property color modelData
                property real weight: Qt.colorEqual(root.look.color, modelData) ? 1 : 0
                Behavior on weight  {
                    NumberAnimation {
                        duration: 600
                    }
                }
                anchors.fill: parent
                visible: weight > 0
                opacity: weight * (0.3 + 0.15 * root.breath)
                radius: root.size / 2
                blur: 44
                spread: -8
                offsetY: 14
                color: modelData
            }
        }
    }

    // Core.
    Item {
        id: core
        objectName: "powerCore"
        width: root.size
        height: root.size
        anchors.centerIn: parent

        property color shown: root.look.color
        Behavior on shown  {
            ColorAnimation {
                duration: 600
                easing: KvCurves.easeInOut
            }
        }

        PowerCore {
            anchors.fill: parent
            color: core.shown
            connected: root.connected
        }

        PowerOrbit {
            objectName: "powerOrbit"
            anchors.fill: parent
            visible: root.connecting
            t: root.orbitPhase
            color: KvPalette.accent
        }

        Repeater {
            // The icon is keyed by whether the status is connected.
            model: [false, true]
            delegate: KvIcon {
                id: powerIcon

                required property bool modelData
                readonly property bool current: modelData === root.connected

                objectName: modelData ? "powerIconConnected" : "powerIcon"
                anchors.centerIn: parent
                icon: KvIcons.power
                size: 0.34 * root.size
                strokeWidth: 2
                // The outgoing icon fades out in the colour it had.
                color: powerIcon.current || root.previousStatus < 0 ? root.look.iconColor : PowerButtonRules.look(root.previousStatus).iconColor
                opacity: powerIcon.current ? 1 : 0
                scale: powerIcon.current ? 1 : 0.6
                visible: opacity > 0
                Behavior on opacity  {
                    NumberAnimation {
                        duration: 300
                    }
                }
                Behavior on scale  {
                    NumberAnimation {
                        duration: 300
                    }
                }
            }
        }

        transformOrigin: Item.Center
        NumberAnimation on scale  {
            id: pressAnimation
            running: false
        }
    }

    TapHandler {
        id: tap
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onPressedChanged: {
            pressAnimation.stop();
            pressAnimation.to = tap.pressed ? 0.94 : 1;
            pressAnimation.duration = tap.pressed ? 100 : 380;
            if (tap.pressed)
                pressAnimation.easing = KvCurves.easeOut;
            else
                pressAnimation.easing.type = Easing.OutElastic;
            pressAnimation.start();
        }
        onTapped: root.press()
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
