import QtQuick
import Korvane

// The navigator's bottom sheets and dialogs, each over its black barrier
// (55 % for sheets, 60 % for dialogs). Sheets rise from the bottom edge,
// at most 85 % of the height; dialogs fade and grow in at the centre.
Item {
    id: root

    Repeater {
        model: Navigator.modals
        delegate: Item {
            id: entry

            required property int entryId
            required property var component
            required property var properties
            required property string kind
            required property bool closing

            readonly property bool sheet: entry.kind === "sheet"
            property Item content: null
            property real shown: 0

            width: root.width
            height: root.height

            Component.onCompleted: {
                entry.content = entry.component.createObject(holder, entry.properties);
                if (entry.content)
                    entry.content.anchors.fill = holder;
                enterAnimation.start();
            }
            onClosingChanged: if (entry.closing) {
                enterAnimation.stop();
                exitAnimation.start();
            }

            Rectangle {
                objectName: "modalBarrier"
                anchors.fill: parent
                color: KvPalette.scrim
                opacity: (entry.sheet ? 0.55 : 0.6) * entry.shown
            }
            // Takes every press, wheel and hover, so nothing below reacts.
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                enabled: !entry.closing
                onClicked: Navigator.close(entry.entryId)
                onWheel: wheel => wheel.accepted = true
            }

            Item {
                id: holder
                objectName: entry.sheet ? "sheetHolder" : "dialogHolder"
                readonly property real maxHeight: entry.sheet ? 0.85 * root.height : root.height - 48
                width: entry.sheet ? Math.min(root.width, 640) : Math.min(380, root.width - 48)
                height: entry.content ? Math.min(entry.content.implicitHeight, holder.maxHeight) : 0
                x: (root.width - holder.width) / 2
                y: entry.sheet ? root.height - holder.height * entry.shown : (root.height - holder.height) / 2
                opacity: entry.sheet ? 1 : entry.shown
                scale: entry.sheet ? 1 : 0.94 + 0.06 * entry.shown

                // Presses on the sheet or dialog stay there.
                MouseArea {
                    z: -1
                    anchors.fill: parent
                    acceptedButtons: Qt.AllButtons
                    onWheel: wheel => wheel.accepted = true
                }
            }

            NumberAnimation {
                id: enterAnimation
                target: entry
                property: "shown"
                to: 1
                duration: entry.sheet ? 300 : 220
                easing: KvCurves.easeOut
            }
            SequentialAnimation {
                id: exitAnimation
                NumberAnimation {
                    target: entry
                    property: "shown"
                    to: 0
                    duration: 200
                    easing: KvCurves.easeIn
                }
                ScriptAction {
                    script: Navigator.finished(entry.entryId)
                }
            }
        }
    }
}
