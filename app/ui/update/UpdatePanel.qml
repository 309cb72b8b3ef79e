import QtQuick
import QtQuick.Layouts
import Korvane

// The update dialog's content: what is installed, the status, the candidate,
// the progress and the actions the coordinator allows now.
ColumnLayout {
    id: root

    readonly property UpdatePanelPresenter presenter: UpdatePanelPresenter {
        app: AppScope
        updates: UpdateScope
    }
    readonly property var view: root.presenter.view

    objectName: "updatePanel"
    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        KvLabel {
            Layout.fillWidth: true
            text: I18n.tr("App updates")
            textStyle: KvText.heading
            wrapMode: Text.Wrap
        }
        KvIconButton {
            objectName: "updateCloseIcon"
            icon: "x"
            tooltip: I18n.tr("Close app updates")
            size: 36
            opacity: root.view.closeEnabled ? 1 : 0.4
            action: root.view.closeEnabled ? () => root.presenter.close() : null
        }
    }

    KvLabel {
        objectName: "updateInstalled"
        visible: root.view.installedLine !== ""
        Layout.topMargin: 4
        Layout.fillWidth: true
        text: root.view.installedLine
        textStyle: KvText.small
        wrapMode: Text.Wrap
    }

    KvLabel {
        objectName: "updateStatus"
        Layout.topMargin: 16
        Layout.fillWidth: true
        text: root.view.statusLine
        textStyle: KvText.body
        wrapMode: Text.Wrap
        // A new name is what assistive technology reads out.
        Accessible.role: Accessible.StaticText
        Accessible.name: root.view.statusLine
    }

    KvLabel {
        objectName: "updateLastChecked"
        visible: root.view.lastChecked !== ""
        Layout.topMargin: 4
        Layout.fillWidth: true
        text: root.view.lastChecked
        textStyle: KvText.micro
        wrapMode: Text.Wrap
    }

    Column {
        objectName: "updateCandidate"
        visible: root.view.hasCandidate
        Layout.topMargin: 16
        Layout.fillWidth: true
        spacing: 4

        KvLabel {
            width: parent.width
            text: root.view.versionLine
            textStyle: KvText.body
            wrapMode: Text.Wrap
        }
        KvLabel {
            objectName: "updateSize"
            width: parent.width
            text: root.view.sizeLine
            textStyle: KvText.small
        }
        KvLabel {
            visible: root.view.notes !== ""
            topPadding: 4
            width: parent.width
            text: root.view.notes
            textStyle: KvText.bodyMuted
            wrapMode: Text.Wrap
        }
    }

    UpdateProgressBar {
        visible: root.view.progressShown
        Layout.topMargin: 16
        Layout.fillWidth: true
        value: root.view.progress
        indeterminate: root.view.progressIndeterminate
    }

    KvLabel {
        objectName: "updateNotice"
        visible: root.view.notice
        Layout.topMargin: 16
        Layout.fillWidth: true
        text: I18n.tr("Korvane will disconnect before opening the installer. It will stay disconnected afterward.")
        textStyle: KvText.small
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        Layout.topMargin: 18
        Layout.fillWidth: true
        spacing: 10

        KvButton {
            objectName: "updateDownload"
            visible: root.view.download
            text: I18n.tr("Download update")
            icon: "download"
            expand: true
            action: () => root.presenter.download()
        }
        KvButton {
            objectName: "updateInstall"
            visible: root.view.installLabel !== ""
            text: root.view.installLabel
            expand: true
            action: () => root.presenter.install()
        }
        KvLinkButton {
            objectName: "updateCancel"
            visible: root.view.cancel
            Layout.alignment: Qt.AlignHCenter
            label: I18n.tr("Cancel download")
            action: () => root.presenter.cancelDownload()
        }
        KvButton {
            objectName: "updateCheck"
            visible: root.view.check
            text: I18n.tr("Check for updates")
            variant: KvButtonVariant.ghost
            icon: "refresh"
            expand: true
            action: root.view.checkEnabled ? () => root.presenter.check() : null
        }
        KvLinkButton {
            objectName: "updateDismiss"
            Layout.alignment: Qt.AlignHCenter
            label: root.view.closeLabel
            opacity: root.view.closeEnabled ? 1 : 0.4
            action: root.view.closeEnabled ? () => root.presenter.close() : null
        }
    }
}
