import QtQuick
import QtQuick.Controls.Basic as Controls
import QtQuick.Layouts
import Korvane

// The wide sign-in layout: the product's pitch on the left, the form in a
// card on the right, the width shared 11 : 9.
Item {
    id: root

    required property LoginPresenter presenter
    property bool showAppUpdates: false
    signal appUpdatesRequested

    objectName: "loginWide"

    Rectangle {
        id: pitch

        objectName: "loginPitch"
        width: Math.round(root.width * 11 / 20)
        height: root.height
        color: KvPalette.sidePane
        clip: true

        Atmosphere {
            anchors.fill: parent
            intensity: 1.3
        }

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: KvPalette.border
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 56
            spacing: 0

            Wordmark {
                markHeight: 28
                Layout.preferredHeight: 28
            }

            Item {
                Layout.fillHeight: true
            }

            FadeSlideIn {
                delay: 0
                KvEyebrow {
                    text: I18n.tr("Proxy & VPN")
                }
            }

            FadeSlideIn {
                delay: 60
                Layout.topMargin: 22
                Layout.fillWidth: true
                KvLabel {
                    width: Math.min(520, parent.width)
                    text: I18n.tr("Browse from anywhere with your Korvane proxies")
                    textStyle: KvText.display.withSize(40).withLineHeight(1.1).withLetterSpacing(-1.2)
                    wrapMode: Text.Wrap
                }
            }

            FadeSlideIn {
                delay: 120
                Layout.topMargin: 18
                Layout.fillWidth: true
                KvLabel {
                    width: Math.min(480, parent.width)
                    text: I18n.tr("Route this device through your Residential and ISP plans. Pick a country, state, city or carrier and connect in one tap.")
                    textStyle: KvText.bodyMuted.withSize(15.5)
                    wrapMode: Text.Wrap
                }
            }

            Repeater {
                model: [{
                        "icon": "globe",
                        "title": I18n.tr("Precise targeting"),
                        "text": I18n.tr("Country, state, city and ISP on Full Geo plans.")
                    }, {
                        "icon": "clock",
                        "title": I18n.tr("Sticky or rotating IPs"),
                        "text": I18n.tr("Keep one IP for a session or get a new one per request.")
                    }, {
                        "icon": "shieldCheck",
                        "title": I18n.tr("No leaks"),
                        "text": I18n.tr("DNS resolves at your exit; UDP is blocked so WebRTC can’t expose you.")
                    }]

                delegate: FadeSlideIn {
                    id: feature

                    required property var modelData
                    required property int index

                    delay: 180 + 70 * feature.index
                    Layout.topMargin: feature.index === 0 ? 34 : 18
                    Layout.fillWidth: true

                    Row {
                        width: parent.width
                        spacing: 14

                        IconTile {
                            icon: feature.modelData.icon
                            tone: KvTone.info
                            size: 38
                        }

                        Column {
                            width: parent.width - 52
                            spacing: 3

                            KvLabel {
                                width: parent.width
                                text: feature.modelData.title
                                textStyle: KvText.bodyStrong
                                wrapMode: Text.Wrap
                            }
                            KvLabel {
                                width: parent.width
                                text: feature.modelData.text
                                textStyle: KvText.small.withSize(13.5).withLineHeight(1.45)
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }

            Item {
                Layout.fillHeight: true
            }

            KvLabel {
                text: root.presenter.footer
                textStyle: KvText.micro
            }
        }
    }

    Flickable {
        id: side

        Controls.ScrollBar.vertical: KvScrollBar {
        }

        x: pitch.width
        width: root.width - pitch.width
        height: root.height
        contentWidth: width
        contentHeight: Math.max(card.height + 80, height + 1)
        boundsBehavior: Flickable.DragAndOvershootBounds

        // A tap beside the controls takes the key field's focus away, as the
        // screen's does outside this area: the flickable would keep the tap
        // from every handler below it.
        Item {
            width: side.contentWidth
            height: side.contentHeight

            TapHandler {
                onTapped: root.forceActiveFocus()
            }
        }

        Rectangle {
            id: card

            objectName: "loginCard"
            width: Math.min(420, side.width - 80)
            height: form.height + 2 * 32
            x: (side.width - width) / 2
            y: Math.max(40, (side.height - height) / 2)
            radius: 20
            color: KvPalette.raised
            border.width: 1
            border.color: KvPalette.border

            KvShadow {
                z: -1
                anchors.fill: parent
                radius: 20
                blur: 60
                spread: -10
                offsetY: 30
                color: KvPalette.floatingShadow
            }

            LoginForm {
                id: form

                x: 32
                y: 32
                width: card.width - 64
                presenter: root.presenter
                compact: false
                showAppUpdates: root.showAppUpdates
                onAppUpdatesRequested: root.appUpdatesRequested()
            }
        }
    }
}
