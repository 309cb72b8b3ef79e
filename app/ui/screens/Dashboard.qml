import QtQuick
import Korvane

// The active membership's connect column: hero with the power button, the
// location card, the Non-Geo note, the stats, the team line and the renewal.
Column {
    id: root

    property var openLocation: null
    property var openSettings: null
    property real heroSize: 144

    readonly property DashboardPresenter presenter: DashboardPresenter {
        app: AppScope
        onOpenLocation: if (typeof root.openLocation === "function")
            root.openLocation()
        onOpenSettings: if (typeof root.openSettings === "function")
            root.openSettings()
    }

    objectName: "dashboard"
    visible: root.presenter.visible

    FadeSlideIn {
        width: root.width
        offset: 16

        DashboardHero {
            width: root.width
            hero: root.presenter.hero
            size: root.heroSize
            toggle: () => root.presenter.toggle()
            newIp: () => root.presenter.newIp()
        }
    }
    FadeSlideIn {
        width: root.width
        delay: 80
        offset: 16

        LocationCard {
            width: root.width
            card: root.presenter.location
            showChangeWord: root.presenter.changeFits(root.Window.width)
            open: () => root.presenter.tapLocation()
        }
    }
    Loader {
        active: root.presenter.lockNote !== ""
        width: root.width
        sourceComponent: FadeSlideIn {
            width: root.width
            delay: 120
            offset: 16

            Row {
                objectName: "lockNote"
                width: root.width
                topPadding: 12
                spacing: 8

                KvIcon {
                    icon: KvIcons.lock
                    size: 14
                    color: KvPalette.mutedText
                }
                KvLabel {
                    width: root.width - 22
                    text: root.presenter.lockNote
                    textStyle: KvText.small
                    wrapMode: Text.Wrap
                }
            }
        }
    }
    Item {
        width: 1
        height: 12
    }
    FadeSlideIn {
        width: root.width
        delay: 140
        offset: 16

        StatsCard {
            id: stats

            width: root.width
            stats: root.presenter.stats
            sideBySide: root.presenter.statsSideBySide(stats.width)
            openSettings: () => root.presenter.tapStat(1)
        }
    }
    KvLabel {
        objectName: "teamLine"
        visible: root.presenter.teamLine !== ""
        width: root.width
        topPadding: 12
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.presenter.teamLine
        textStyle: KvText.small
    }
    Item {
        width: 1
        height: 18
    }
    FadeSlideIn {
        width: root.width
        delay: 200
        offset: 16

        RenewalLine {
            width: root.width
            membership: root.presenter.membership
            open: () => Links.openExternal(root, root.presenter.manageUrl)
        }
    }
}
