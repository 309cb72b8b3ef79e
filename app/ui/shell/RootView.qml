import QtQuick
import Korvane

// The root view's content: the update host's place around the
// app's opaque background, which holds the navigator with the screen gate
// as its home page; snack bars, sheets and dialogs, tooltips, and the update
// overlay lie above it. A language change re-evaluates the texts in place.
Item {
    id: root

    // The current language and the languages offered, in their fixed order.
    readonly property string locale: Translations.language
    readonly property var supportedLocales: Translations.supportedLanguages
    // The places the composition root reaches, as typed references rather
    // than a search by object name.
    readonly property alias navigator: navigator
    readonly property alias updateHostSlot: updateHost

    objectName: "rootView"

    // Escape, the mouse's back button and Alt+Left: the update back guard
    // first, then the navigator.
    BackHandler {
        updates: UpdateScope
        onBack: Navigator.back()
    }

    SnackBarHost {
        id: snacks

        objectName: "snackBars"
    }

    Item {
        id: updateHost

        objectName: "updateHost"
        anchors.fill: parent

        Rectangle {
            id: background

            anchors.fill: parent
            color: KvPalette.background
            // Out of focus and accessibility while the update dialog blocks.
            enabled: !updateOverlay.excluding
            Accessible.ignored: updateOverlay.excluding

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
            enabled: !updateOverlay.excluding
            Accessible.ignored: updateOverlay.excluding
        }

        KvModalLayer {
            anchors.fill: parent
            enabled: !updateOverlay.excluding
            Accessible.ignored: updateOverlay.excluding
        }

        KvTooltipLayer {
            anchors.fill: parent
        }

        // Above every page, sheet, dialog and snack bar.
        Item {
            objectName: "updateOverlay"
            anchors.fill: parent

            UpdateOverlay {
                id: updateOverlay

                anchors.fill: parent
            }
        }
    }
}
