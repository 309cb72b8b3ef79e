import QtQuick
import QtQuick.Layouts
import Korvane

// Asks before signing out; closes with true only for "Sign out".
KvDialogFrame {
    id: root

    objectName: "signOutDialog"

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 0

        IconTile {
            icon: "logout"
            tone: KvTone.danger
            size: 42
        }
        KvLabel {
            Layout.topMargin: 16
            Layout.fillWidth: true
            text: I18n.tr("Sign out of Korvane?")
            textStyle: KvText.heading
            wrapMode: Text.Wrap
        }
        KvLabel {
            Layout.topMargin: 6
            Layout.fillWidth: true
            text: I18n.tr("This disconnects the proxy and removes your API key from this device.")
            textStyle: KvText.bodyMuted
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.topMargin: 22
            Layout.fillWidth: true
            spacing: 10

            KvButton {
                objectName: "signOutCancel"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: I18n.tr("Cancel")
                variant: KvButtonVariant.ghost
                small: true
                expand: true
                action: () => Navigator.closeModal(false)
            }
            KvButton {
                objectName: "signOutConfirm"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: I18n.tr("Sign out")
                variant: KvButtonVariant.danger
                small: true
                expand: true
                action: () => Navigator.closeModal(true)
            }
        }
    }
}
