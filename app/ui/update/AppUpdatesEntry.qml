import QtQuick
import Korvane

// The settings page's "App updates": the installed version, the switch for
// automatic installs where the installer allows them, and the way to the
// update dialog. Shown only below an update scope.
Column {
    id: root

    readonly property AppUpdatesEntryPresenter presenter: AppUpdatesEntryPresenter {
        updates: UpdateScope
    }
    readonly property var view: root.presenter.view

    objectName: "appUpdatesEntry"
    visible: root.presenter.present
    spacing: 8

    KvLabel {
        width: root.width
        text: I18n.tr("App updates")
        textStyle: KvText.heading
    }
    KvLabel {
        objectName: "appUpdatesVersion"
        visible: root.view.versionLine !== ""
        width: root.width
        text: root.view.versionLine
        textStyle: KvText.small
    }
    KvCard {
        visible: root.view.switchShown
        width: root.width
        padding: 0

        SettingsSwitchRow {
            objectName: "appUpdatesAutomatic"
            width: parent.width
            title: I18n.tr("Install eligible updates automatically")
            description: I18n.tr("Applies at startup while disconnected.")
            value: root.view.automaticInstall
            onToggled: value => root.presenter.setAutomaticInstall(value)
        }
    }
    KvLinkButton {
        objectName: "appUpdatesCheck"
        label: I18n.tr("Check for updates")
        action: () => root.presenter.showDialog()
    }
}
