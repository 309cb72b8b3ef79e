import QtQuick
import Korvane

// The root view's content: the update host's place around the
// app's opaque background, which holds the navigator with the screen gate
// as its home page; snack bars, sheets and dialogs, tooltips, and the update
// overlay lie above it. A language change re-evaluates the texts in place.
Item {
    id: root

    objectName: "rootView"

    SnackBarHost {
        id: snacks
    }

    Item {
        id: updateHost

        objectName: "updateHost"
        anchors.fill: parent

        Rectangle {
            id: background

            anchors.fill: parent
            color: "#0B0E17"

            KvPageStack {
                id: navigator

                objectName: "navigator"
                anchors.fill: parent

                AmbientMotionScope {
                    objectName: "homePage"
                    width: navigator.width
                    height: navigator.height

                    AppRoot {
                        anchors.fill: parent
                    }
                }
            }
        }

        KvSnackBarLayer {
            anchors.fill: parent
            host: snacks
        }

        KvModalLayer {
            anchors.fill: parent
        }

        KvTooltipLayer {
            anchors.fill: parent
        }

        // The required-update overlay goes here, above every page and modal.
        Item {
            objectName: "updateOverlay"
            anchors.fill: parent
        }
    }
}
