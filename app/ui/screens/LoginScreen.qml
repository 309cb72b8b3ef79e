import QtQuick
import Korvane

// The sign-in screen: the compact layout below 840 pixels of width, the wide
// one from there. One presenter holds the form for both, so crossing the
// width keeps the typed key, the error and a check in flight.
Rectangle {
    id: root

    // "About / App updates" opens the update dialog; only below an update scope.
    readonly property AppUpdatesEntryPresenter updates: AppUpdatesEntryPresenter {
        updates: UpdateScope
    }
    readonly property bool showAppUpdates: root.updates.present

    readonly property LoginPresenter presenter: LoginPresenter {
        app: AppScope
        windowWidth: root.width
        onFailed: Haptics.heavyImpact()
        onAccepted: Haptics.mediumImpact()
        onFocusCleared: root.forceActiveFocus()
    }

    objectName: "loginScreen"
    color: KvPalette.background

    // A tap outside the key field takes its focus away.
    TapHandler {
        onTapped: root.forceActiveFocus()
    }

    Loader {
        anchors.fill: parent
        sourceComponent: root.presenter.wide ? wideLayout : compactLayout
    }

    Component {
        id: wideLayout

        LoginWide {
            presenter: root.presenter
            showAppUpdates: root.showAppUpdates
            onAppUpdatesRequested: root.updates.showDialog()
        }
    }

    Component {
        id: compactLayout

        LoginCompact {
            presenter: root.presenter
            showAppUpdates: root.showAppUpdates
            onAppUpdatesRequested: root.updates.showDialog()
        }
    }
}
