import QtQuick
import Korvane

// The navigator's pages over the home screen: a pushed page slides in from
// the right while the one below moves aside; a popped page slides out.
Item {
    id: root

    default property alias home: homeLayer.data

    clip: true

    Item {
        id: homeLayer
        width: root.width
        height: root.height
        x: Navigator.depth > 0 ? -0.3 * root.width : 0
        Behavior on x  {
            NumberAnimation {
                duration: 400
                easing: KvCurves.easeOut
            }
        }
    }

    Repeater {
        model: Navigator.pages
        delegate: Item {
            id: layer

            required property int index
            required property int entryId
            required property var component
            required property var properties
            required property bool closing

            property Item page: null
            property real slide: 1
            readonly property bool covered: Navigator.depth >= 0 && Navigator.pages.openAbove(layer.index)

            width: root.width
            height: root.height
            x: layer.slide * root.width + (layer.covered && !layer.closing ? -0.3 * root.width : 0)
            Behavior on x  {
                enabled: !enterAnimation.running && !exitAnimation.running
                NumberAnimation {
                    duration: 400
                    easing: KvCurves.easeOut
                }
            }

            Component.onCompleted: {
                layer.page = layer.component.createObject(layer, layer.properties);
                if (layer.page)
                    layer.page.anchors.fill = layer;
                // A page with levels of its own says where back goes.
                if (layer.page && typeof layer.page.stepBack === "function")
                    Navigator.setBackAction(layer.entryId, () => layer.page.stepBack());
                enterAnimation.start();
            }
            onClosingChanged: if (layer.closing) {
                enterAnimation.stop();
                exitAnimation.start();
            }

            NumberAnimation {
                id: enterAnimation
                target: layer
                property: "slide"
                to: 0
                duration: 400
                easing: KvCurves.easeOut
            }
            SequentialAnimation {
                id: exitAnimation
                NumberAnimation {
                    target: layer
                    property: "slide"
                    to: 1
                    duration: 300
                    easing: KvCurves.easeInOut
                }
                ScriptAction {
                    script: Navigator.finished(layer.entryId)
                }
            }
        }
    }
}
