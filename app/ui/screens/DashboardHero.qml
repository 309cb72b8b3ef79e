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
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        height: title.implicitHeight
        key: root.hero.title
        axis: Qt.Vertical

        KvLabel {
            id: title

            objectName: "heroTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.hero.title
            textStyle: KvText.heading.withSize(19).withColor(root.hero.titleConnected ? "#62D399" : "#F5F7FA")
        }
    }
    Item {
        width: 1
        height: 8
    }
    KvSwitcher {
        width: parent.width
        height: Math.max(30, detail.implicitHeight)
        key: root.hero.detailKey
        axis: Qt.Vertical

        Item {
            width: parent.width
            height: Math.max(30, detail.implicitHeight)

            KvLabel {
                id: detail

                objectName: "heroDetail"
                anchors.centerIn: parent
                width: parent.width
                visible: root.hero.detailKind !== "ip"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.hero.detail
                textStyle: root.hero.detailKind === "error" ? KvText.small.withColor("#FCA5A5") : KvText.bodyMuted
            }
            Flow {
                anchors.centerIn: parent
                visible: root.hero.detailKind === "ip"
                spacing: 7

                KvFlag {
                    code: root.hero.flag === "globe" ? "" : root.hero.flag
                    flagWidth: 18
                }
                KvLabel {
                    objectName: "heroIp"
                    text: root.hero.ip
                    textStyle: KvText.mono.withSize(13.5)
                }
                Loader {
                    active: root.hero.showUptime
                    sourceComponent: Uptime {
                        since: root.hero.since
                    }
                }
                KvIconButton {
                    objectName: "newIp"
                    visible: root.hero.canNewIp
                    icon: "refresh"
                    tooltip: root.hero.newIpTooltip
                    size: 26
                    iconSize: 14
                    action: root.newIp
                }
            }
        }
    }
    Item {
        width: parent.width
        height: root.hero.showPills ? 36 : 0
        clip: true
        Behavior on height  {
            NumberAnimation {
                duration: 350
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0.16, 1, 0.3, 1, 1, 1]
            }
        }

        Loader {
            active: root.hero.showPills
            y: 10
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: FadeSlideIn {
                offset: 8

                Row {
                    id: pills

                    spacing: 6

                    KvPill {
                        label: root.hero.dnsPill
                        tone: KvTone.success
                        icon: "shield-check"
                        dense: true
                    }
                    KvPill {
                        label: root.hero.proxyPill
                        tone: KvTone.neutral
                        icon: "lock"
                        dense: true
                    }
                }
            }
        }
    }
}
