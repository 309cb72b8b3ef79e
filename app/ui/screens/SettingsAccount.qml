import QtQuick
import Korvane

// The account card with the signed-in address, the masked key and the web
// links, and the sign-out button under it.
Column {
    id: root

    required property SettingsPresenter presenter

    spacing: 12

    SettingsSection {
        width: root.width
        title: I18n.tr("Account")

        Item {
            objectName: "settingsAccountRow"
            width: parent.width
            implicitHeight: 66

            IconTile {
                id: keyTile

                x: 16
                anchors.verticalCenter: parent.verticalCenter
                icon: "key"
                tone: KvTone.info
                size: 38
            }
            Column {
                x: keyTile.x + keyTile.width + 14
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - 16
                spacing: 3

                KvLabel {
                    width: parent.width
                    text: root.presenter.accountTitle
                    textStyle: KvText.body
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                KvLabel {
                    objectName: "settingsMaskedKey"
                    width: parent.width
                    text: root.presenter.maskedKey
                    textStyle: KvText.mono.withColor(KvPalette.mutedText)
                    size: 12
                }
            }
        }
        SettingsDivider {
            width: parent.width
        }
        SettingsLinkRow {
            width: parent.width
            label: I18n.tr("Open Korvane dashboard")
            url: Links.webPage("/panel")
        }
        SettingsDivider {
            width: parent.width
        }
        SettingsLinkRow {
            width: parent.width
            label: I18n.tr("Help & support")
            url: Links.webPage("/contact")
        }
        SettingsDivider {
            width: parent.width
        }
        SettingsLinkRow {
            width: parent.width
            label: I18n.tr("Privacy policy")
            url: Links.webPage("/privacy-policy")
        }
    }

    KvButton {
        objectName: "settingsSignOut"
        width: root.width
        text: I18n.tr("Sign out")
        variant: KvButtonVariant.danger
        small: true
        expand: true
        icon: "logout"
        action: () => Navigator.openDialog(signOutDialog, {}, result => {
                    if (result === true)
                        root.presenter.signOut();
                })
    }

    Component {
        id: signOutDialog

        SignOutDialog {
        }
    }
}
