import QtQuick
import QtQuick.Layouts
import Korvane

// The sign-in form shared by both layouts; every state and text comes from
// the presenter, so a change of layout loses nothing.
ColumnLayout {
    id: root

    required property LoginPresenter presenter
    property bool compact: false
    property bool showAppUpdates: false
    // The compact layout's visible height: its two flexible spaces centre
    // the form in it when there is room.
    property real minimumHeight: 0
    signal appUpdatesRequested

    objectName: root.compact ? "loginFormCompact" : "loginFormWide"
    spacing: 0
    height: Math.max(root.implicitHeight, root.minimumHeight)

    Item {
        visible: root.compact
        Layout.fillHeight: true
        Layout.minimumHeight: 24
    }

    FadeSlideIn {
        visible: root.compact
        Layout.bottomMargin: 40
        Wordmark {
            objectName: "loginFormWordmark"
            markHeight: 26
        }
    }

    FadeSlideIn {
        delay: 60
        Layout.fillWidth: true

        Column {
            width: parent.width
            spacing: 14

            KvEyebrow {
                text: I18n.tr("Proxy & VPN")
            }
            KvLabel {
                width: parent.width
                text: I18n.tr("Connect your Korvane account")
                textStyle: KvText.title.withSize(LayoutX.isNarrow(root.Window.width) ? 21 : 24)
                wrapMode: Text.Wrap
            }
            KvLabel {
                width: parent.width
                text: I18n.tr("Paste your API key to load your Residential and ISP plans.")
                textStyle: KvText.bodyMuted
                wrapMode: Text.Wrap
            }
        }
    }

    FadeSlideIn {
        delay: 120
        Layout.topMargin: 24
        Layout.fillWidth: true

        LoginKeyField {
            width: parent.width
            presenter: root.presenter
        }
    }

    RowLayout {
        Layout.topMargin: 8
        Layout.fillWidth: true
        spacing: 12

        Item {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            implicitHeight: root.presenter.hasError ? errorText.implicitHeight : 0
            clip: true
            Behavior on implicitHeight  {
                NumberAnimation {
                    duration: 220
                    easing: KvCurves.easeOut
                }
            }

            KvLabel {
                id: errorText

                objectName: "loginError"
                width: parent.width
                text: root.presenter.error
                textStyle: KvText.small.withColor(KvPalette.dangerText).withLineHeight(1.45)
                wrapMode: Text.Wrap
            }
        }

        KvLinkButton {
            Layout.alignment: Qt.AlignTop
            label: I18n.tr("Where do I find it?")
            action: () => Links.openExternal(root, Links.webPage("/user/profile"))
        }
    }

    LoginButton {
        Layout.topMargin: 16
        Layout.fillWidth: true
        presenter: root.presenter
    }

    // The purchase entries.
    RowLayout {
        Layout.topMargin: 28
        Layout.fillWidth: true
        spacing: 12

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: KvPalette.border
        }
        KvLabel {
            text: I18n.tr("New to Korvane?").toUpperCase()
            textStyle: KvText.label.withSize(10).withLetterSpacing(2)
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: KvPalette.border
        }
    }

    KvButton {
        Layout.topMargin: 16
        Layout.fillWidth: true
        text: I18n.tr("Create a free account")
        variant: KvButtonVariant.ghost
        trailingIcon: "external"
        expand: true
        action: () => Links.openExternal(root, Links.webPage("/login"))
    }

    KvLabel {
        Layout.topMargin: 10
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: I18n.tr("Sign up, then copy your key from Profile → API Key.")
        textStyle: KvText.micro.withSize(12.5)
        wrapMode: Text.Wrap
    }

    Item {
        visible: root.compact
        Layout.fillHeight: true
        Layout.minimumHeight: 24
    }

    Pressable {
        visible: root.showAppUpdates
        objectName: "loginAppUpdates"
        Layout.topMargin: root.compact ? 0 : 20
        Layout.alignment: Qt.AlignHCenter
        pressedScale: 0.96
        action: () => root.appUpdatesRequested()

        KvLabel {
            topPadding: 6
            bottomPadding: 6
            text: I18n.tr("About / App updates")
            textStyle: KvText.small.withColor(KvPalette.secondaryText)
        }
    }

    Row {
        Layout.topMargin: root.showAppUpdates ? 8 : (root.compact ? 0 : 22)
        Layout.alignment: Qt.AlignHCenter
        spacing: 6

        KvIcon {
            anchors.verticalCenter: parent.verticalCenter
            icon: KvIcons.lock
            size: 12
            color: KvPalette.faintText
            strokeWidth: 1.8
        }
        KvLabel {
            text: I18n.tr("Your key is stored only on this device.")
            textStyle: KvText.micro
        }
    }

    KvLinkButton {
        Layout.topMargin: 4
        Layout.bottomMargin: root.compact ? 24 : 0
        Layout.alignment: Qt.AlignHCenter
        label: I18n.tr("Privacy policy")
        fontSize: 12
        action: () => Links.openExternal(root, Links.webPage("/privacy-policy"))
    }
}
