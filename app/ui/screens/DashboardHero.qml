import QtQuick
import Korvane

// The power button with the status title, the detail line (the exit
// address with its uptime and "New IP" while connected) and the pills.
Column {
    id: root

    required property heroState hero
    required property real size
    property var toggle: null
    property var newIp: null

    objectName: "dashboardHero"
    topPadding: 0.05 * root.size
    bottomPadding: 0.12 * root.size

    PowerButton {
        objectName: "powerButton"
        anchors.horizontalCenter: parent.horizontalCenter
        status: root.hero.status
        label: root.hero.powerLabel
        size: root.size
        action: root.toggle
    }
    Item {
        width: 1
        height: 0.02 * root.size
    }
    KvSwitcher {
        width: parent.width
        height: implicitHeight
        key: root.hero.title
        value: root.hero
        axis: Qt.Vertical
        delegate: Item {
            id: titleLine

            required property var value

            implicitWidth: root.width
            implicitHeight: titleText.implicitHeight

            KvLabel {
                id: titleText

                objectName: "heroTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: titleLine.value.title
                textStyle: KvText.heading.withSize(19).withColor(titleLine.value.titleConnected ? KvPalette.connectedText : KvPalette.text)
            }
        }
    }
    Item {
        width: 1
        height: 8
    }
    KvSwitcher {
        width: parent.width
        height: Math.max(30, implicitHeight)
        key: root.hero.detailKey
        value: root.hero
        axis: Qt.Vertical
        delegate: Item {
            id: detailLine

            required property var value

            implicitWidth: root.width
            implicitHeight: Math.max(30, detailText.implicitHeight, address.implicitHeight)

            KvLabel {
                id: detailText

                objectName: "heroDetail"
                anchors.centerIn: parent
                width: parent.width
                visible: detailLine.value.detailKind !== "ip"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: detailLine.value.detail
                textStyle: detailLine.value.detailKind === "error" ? KvText.small.withColor(KvPalette.dangerText) : KvText.bodyMuted
            }
            // A centred wrap, so that a long (IPv6) exit keeps "New IP" on screen.
            CentredWrap {
                id: address

                objectName: "heroAddress"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                visible: detailLine.value.detailKind === "ip"
                spacing: 7
                runSpacing: 4

                KvFlag {
                    code: detailLine.value.flag === "globe" ? "" : detailLine.value.flag
                    flagWidth: 18
                }
                KvLabel {
                    objectName: "heroIp"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: detailLine.value.ip
                    width: Math.min(implicitWidth, address.width)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WrapAnywhere
                    text: detailLine.value.ip
                    textStyle: KvText.mono
                    size: 13.5
                }
                Loader {
                    active: detailLine.value.showUptime
                    visible: active
                    sourceComponent: Uptime {
                        since: detailLine.value.since
                    }
                }
                KvIconButton {
                    objectName: "newIp"
                    visible: root.hero.canNewIp
                    icon: KvIcons.refresh
                    tooltip: root.hero.newIpTooltip
                    size: 26
                    iconSize: 14
                    action: root.newIp
                }
            }
        }
    }
    // The pills' box takes their height (and 10 above) and animates to it.
    Item {
        objectName: "heroPillsBox"
        width: parent.width
        height: root.hero.showPills && pillsLoader.item ? 10 + pillsLoader.item.implicitHeight : 0
        clip: true
        Behavior on height  {
            NumberAnimation {
                duration: 350
                easing: KvCurves.emphasized
            }
        }

        Loader {
            id: pillsLoader

            active: root.hero.showPills
            y: 10
            width: parent.width
            sourceComponent: FadeSlideIn {
                offset: 8

                CentredWrap {
                    objectName: "heroPills"
                    width: parent.width
                    spacing: 6
                    runSpacing: 6

                    KvPill {
                        label: root.hero.dnsPill
                        tone: KvTone.success
                        icon: KvIcons.shieldCheck
                        dense: true
                    }
                    KvPill {
                        label: root.hero.proxyPill
                        tone: KvTone.neutral
                        icon: KvIcons.lock
                        dense: true
                    }
                }
            }
        }
    }
}
