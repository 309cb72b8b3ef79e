import QtQuick
import QtQuick.Layouts
import Korvane

// The dialog's content while an update is required: the versions, the
// progress and status of the update, and its one button.
ColumnLayout {
    id: root

    readonly property RequiredUpdatePresenter presenter: RequiredUpdatePresenter {
        updates: UpdateScope
    }
    readonly property var view: root.presenter.view

    objectName: "requiredUpdatePanel"
    spacing: 0

    Wordmark {
        Layout.alignment: Qt.AlignHCenter
        markHeight: 24
        Accessible.role: Accessible.Graphic
        Accessible.name: "Korvane"
    }

    IconTile {
        Layout.topMargin: 24
        Layout.alignment: Qt.AlignHCenter
        icon: "download"
        tone: KvTone.info
        size: 52
        Accessible.ignored: true
    }

    KvLabel {
        Layout.topMargin: 18
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: I18n.tr("Update required")
        textStyle: KvText.display.withSize(26)
        wrapMode: Text.Wrap
    }
    KvLabel {
        Layout.topMargin: 8
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: I18n.tr("A new version of Korvane is required. Update to keep using the app.")
        textStyle: KvText.bodyMuted
        wrapMode: Text.Wrap
    }

    Row {
        objectName: "requiredVersions"
        Layout.topMargin: 20
        Layout.alignment: Qt.AlignHCenter
        spacing: 10

        VersionBadge {
            objectName: "installedBadge"
            text: root.view.installedVersion
            tone: KvTone.neutral
        }
        KvIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: KvIcons.arrowRight
            size: 16
            color: KvPalette.faintText
        }
        VersionBadge {
            objectName: "requiredBadge"
            text: root.view.requiredVersion
            tone: KvTone.info
        }
    }

    UpdateProgressBar {
        visible: root.view.progressShown
        Layout.topMargin: 22
        Layout.fillWidth: true
        value: root.view.progress
        indeterminate: root.view.progressIndeterminate
    }

    KvLabel {
        objectName: "requiredStatus"
        visible: root.view.statusShown
        Layout.topMargin: 12
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: root.view.statusLine
        textStyle: KvText.small
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: root.view.statusLine
    }

    KvButton {
        objectName: "updateNow"
        Layout.topMargin: 24
        text: I18n.tr("Update now")
        icon: "download"
        large: true
        expand: true
        action: root.view.updateEnabled ? () => root.presenter.updateNow() : null
    }
}
