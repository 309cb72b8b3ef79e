import QtQuick
import Korvane

// The plans, as the full page while no plan is active (with a settings
// button) or as the wide shell's embedded Plans section.
PageScaffold {
    id: root

    property bool embedded: false
    // The page shows the settings button only when someone listens.
    property bool showSettings: false
    signal settingsRequested
    signal chosen

    objectName: "plansScreen"
    background: KvPalette.background
    atmosphere: !root.embedded

    topBar: KvTopBar {
        large: root.embedded
        divider: !root.embedded
        title: root.embedded ? I18n.tr("Plans") : ""
        leading: root.embedded ? null : wordmark
        actions: [
            KvIconButton {
                objectName: "plansSettings"
                visible: !root.embedded && root.showSettings
                icon: "settings"
                tooltip: I18n.tr("Settings")
                action: () => root.settingsRequested()
            }
        ]
    }

    body: PlansList {
        embedded: root.embedded
        onChosen: root.chosen()
    }

    Wordmark {
        id: wordmark

        visible: !root.embedded
        markHeight: 22
    }
}
