import QtQuick
import QtQuick.Controls.Basic as Controls
import Korvane

// The settings, as a pushed page with a back button or as the wide shell's
// embedded Settings section. Every control writes through the presenter.
PageScaffold {
    id: root

    property bool embedded: false
    // The page form's back action; none in the embedded form.
    property var back: null
    // Back from the page form; refused (closing the update dialog) while it blocks.
    readonly property UpdateBackGuard backGuard: UpdateBackGuard {
        updates: UpdateScope
    }

    readonly property SettingsPresenter presenter: SettingsPresenter {
        app: AppScope
        onBypassRefused: Haptics.heavyImpact()
    }

    objectName: "settingsScreen"
    background: KvPalette.background

    topBar: KvTopBar {
        large: root.embedded
        divider: !root.embedded
        title: I18n.tr("Settings")
        back: root.embedded || !root.back ? null : () => {
            if (root.backGuard.allowBack())
                root.back();
        }
    }

    body: Flickable {
        id: scroller

        Controls.ScrollBar.vertical: KvScrollBar {
        }

        contentWidth: width
        contentHeight: Math.max(content.height + 32, height + 1)
        boundsBehavior: Flickable.DragAndOvershootBounds

        MaxWidth {
            id: content

            width: scroller.width
            maxWidth: 640

            Column {
                readonly property real side: root.embedded ? 28 : LayoutX.pagePadding(scroller.width)

                x: side
                width: parent.width - 2 * side
                topPadding: 12
                spacing: 22

                FadeSlideIn {
                    delay: KvMotion.stagger(0, 60)
                    width: parent.width
                    SettingsSession {
                        width: parent.width
                        presenter: root.presenter
                    }
                }

                FadeSlideIn {
                    delay: KvMotion.stagger(1, 60)
                    width: parent.width
                    SettingsSection {
                        width: parent.width
                        title: I18n.tr("Connection")

                        SettingsSwitchRow {
                            objectName: "settingsStrict"
                            width: parent.width
                            title: I18n.tr("Strict location")
                            description: I18n.tr("Fail instead of falling back to a wider area when the exact city or ISP has no free IP.")
                            value: root.presenter.strict
                            onToggled: value => root.presenter.setStrict(value)
                        }
                        SettingsDivider {
                            width: parent.width
                        }
                        SettingsSwitchRow {
                            objectName: "settingsAutoConnect"
                            width: parent.width
                            title: I18n.tr("Connect on launch")
                            description: I18n.tr("Reconnect to your last location when Korvane starts.")
                            value: root.presenter.autoConnect
                            onToggled: value => root.presenter.setAutoConnect(value)
                        }
                    }
                }

                FadeSlideIn {
                    delay: KvMotion.stagger(2, 60)
                    width: parent.width
                    SettingsSection {
                        width: parent.width
                        title: I18n.tr("How traffic is routed")

                        SettingsInfoRow {
                            width: parent.width
                            icon: "dns"
                            title: I18n.tr("DNS through Korvane")
                            description: I18n.tr("Apps that follow the system proxy (browsers and most apps) look sites up at your exit location, not on your local network.")
                        }
                        SettingsDivider {
                            width: parent.width
                        }
                        SettingsInfoRow {
                            width: parent.width
                            icon: "shieldCheck"
                            title: I18n.tr("What connects directly")
                            description: I18n.tr("UDP traffic (WebRTC calls, games) and apps that ignore the system proxy don’t go through Korvane. Turn off WebRTC in your browser if it must never show your real IP.")
                        }
                    }
                }

                FadeSlideIn {
                    delay: KvMotion.stagger(3, 60)
                    width: parent.width
                    BypassList {
                        width: parent.width
                        presenter: root.presenter
                    }
                }

                FadeSlideIn {
                    delay: KvMotion.stagger(4, 60)
                    width: parent.width
                    SettingsSection {
                        width: parent.width
                        title: I18n.tr("Language")

                        SettingsValueRow {
                            objectName: "settingsLanguage"
                            width: parent.width
                            title: I18n.tr("App language")
                            value: root.presenter.languageValue
                            onTapped: Navigator.openSheet(languageSheet, {
                                    "presenter": root.presenter,
                                    "options": root.presenter.languageOptions()
                                })
                        }
                    }
                }

                FadeSlideIn {
                    delay: KvMotion.stagger(5, 60)
                    width: parent.width
                    SettingsAccount {
                        width: parent.width
                        presenter: root.presenter
                    }
                }

                FadeSlideIn {
                    visible: updatesEntry.presenter.present
                    delay: KvMotion.stagger(6, 60)
                    width: parent.width
                    AppUpdatesEntry {
                        id: updatesEntry

                        width: parent.width
                    }
                }
            }
        }
    }

    Component {
        id: languageSheet

        LanguageSheet {
        }
    }
}
