import QtQuick
import QtQuick.Controls.Basic as Controls
import Korvane

// The layout of windows from 600 wide: the sidebar (from 1024) or the rail,
// and the chosen section's body, which keeps its section while it lives.
Rectangle {
    id: root

    readonly property WideShellPresenter presenter: WideShellPresenter {
        windowWidth: root.width
    }

    objectName: "wideShell"
    color: KvPalette.background

    // The navigation entries in order, labels translated at each read.
    readonly property var nav: [{
            "section": 0,
            "icon": KvIcons.power,
            "label": I18n.tr("Connect")
        }, {
            "section": 1,
            "icon": KvIcons.layers,
            "label": I18n.tr("Plans")
        }, {
            "section": 2,
            "icon": KvIcons.settings,
            "label": I18n.tr("Settings")
        }]

    component StatusChip: Rectangle {
        id: chip

        required property WideShellPresenter presenter

        property bool dotOnly: false

        objectName: chip.dotOnly ? "statusDot" : "statusChip"
        width: chip.dotOnly ? 14 : parent.width
        height: chip.dotOnly ? 14 : chipColumn.implicitHeight + 20
        radius: chip.dotOnly ? 7 : 12
        color: chip.dotOnly ? "transparent" : (chip.presenter.statusConnected ? "#1A3DBA78" : "#0AFFFFFF")
        Behavior on color  {
            ColorAnimation {
                duration: 250
            }
        }

        Accessible.role: Accessible.StaticText
        Accessible.name: chip.presenter.statusText

        // In the rail the text is the dot's tooltip.
        HoverHandler {
            id: chipHover

            enabled: chip.dotOnly
            onHoveredChanged: {
                if (chipHover.hovered)
                    chipRest.restart();
                else {
                    chipRest.stop();
                    KvTooltips.hide(chip);
                }
            }
        }

        Timer {
            id: chipRest

            interval: KvTheme.theme.toolTipDelay
            onTriggered: KvTooltips.show(chip, chip.presenter.statusText)
        }

        Component.onDestruction: KvTooltips.hide(chip)

        // The 8-wide dot in a 3-wide halo of its own colour.
        Rectangle {
            id: halo

            x: chip.dotOnly ? 0 : 9
            y: chip.dotOnly ? 0 : 12
            width: 14
            height: 14
            radius: 7
            color: Qt.rgba(dot.color.r, dot.color.g, dot.color.b, 0.35)

            Rectangle {
                id: dot

                anchors.centerIn: parent
                width: 8
                height: 8
                radius: 4
                color: chip.presenter.statusColor
                Behavior on color  {
                    ColorAnimation {
                        duration: 250
                    }
                }
            }
        }

        // A new text or address slides in over the old.
        KvSwitcher {
            id: chipColumn

            visible: !chip.dotOnly
            x: 30
            y: 10
            width: chip.width - 42
            height: implicitHeight
            fill: true
            axis: Qt.Horizontal
            key: chip.presenter.statusText + "|" + chip.presenter.exitAddress
            value: ({
                    "text": chip.presenter.statusText,
                    "address": chip.presenter.exitAddress
                })
            delegate: Column {
                id: chipText

                required property var value

                KvLabel {
                    objectName: "statusText"
                    width: parent.width
                    textStyle: KvText.body.withSize(13)
                    text: chipText.value.text
                    elide: Text.ElideRight
                }

                KvLabel {
                    objectName: "statusAddress"
                    visible: text.length > 0
                    width: parent.width
                    textStyle: KvText.mono.withSize(11.5)
                    text: chipText.value.address
                    elide: Text.ElideRight
                }
            }
        }
    }

    component NavItem: Pressable {
        id: item

        required property WideShellPresenter presenter

        required property var entry
        property bool selected: false

        objectName: "nav_" + item.entry.section
        semanticLabel: item.entry.label
        width: parent.width
        height: 44
        pressedScale: 0.98
        borderRadius: 12
        hoverColor: item.selected ? "transparent" : "#08FFFFFF"
        action: function () {
            item.presenter.go(item.entry.section);
        }

        Rectangle {
            width: item.width
            height: item.height
            radius: 12
            color: item.selected ? "#1F2B7FFF" : "transparent"
            border.width: item.selected ? 1 : 0
            border.color: "#552B7FFF"
            Behavior on color  {
                ColorAnimation {
                    duration: 220
                }
            }

            Row {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12

                KvIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    icon: item.entry.icon
                    size: 18
                    color: item.selected ? KvPalette.accent : KvPalette.mutedText
                }

                KvLabel {
                    anchors.verticalCenter: parent.verticalCenter
                    textStyle: KvText.bodyStrong.withSize(14)
                    color: item.selected ? KvPalette.text : KvPalette.secondaryText
                    text: item.entry.label
                }
            }
        }
    }

    component Sidebar: Rectangle {
        id: sidebar

        required property WideShellPresenter presenter
        required property var nav

        objectName: "sidebar"
        width: 268
        color: "#060810"

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: "#0FFFFFFF"
        }

        Column {
            visible: sidebar.presenter.hasMembership
            x: 16
            y: 22
            width: sidebar.width - 32
            spacing: 14

            Wordmark {
                markHeight: 24
            }

            KvCard {
                objectName: "planMiniCard"
                width: parent.width
                padding: 14
                action: sidebar.presenter.canSwitch ? function () {
                    sidebar.presenter.go(1);
                } : null

                Column {
                    id: miniCardColumn

                    width: parent.width
                    spacing: 8

                    Item {
                        width: parent.width
                        height: 16

                        KvLabel {
                            textStyle: KvText.label
                            text: I18n.tr("Membership").toUpperCase()
                        }

                        KvLabel {
                            objectName: "miniCardSwitch"
                            anchors.right: parent.right
                            visible: sidebar.presenter.canSwitch
                            textStyle: KvText.small
                            color: KvPalette.accent
                            text: I18n.tr("Switch")
                        }
                    }

                    // Another plan slides in over the old one.
                    KvSwitcher {
                        width: parent.width
                        height: implicitHeight
                        fill: true
                        axis: Qt.Horizontal
                        key: sidebar.presenter.membership.id
                        value: sidebar.presenter.membership
                        delegate: Flow {
                            id: titleFlow

                            required property var value

                            objectName: "miniCardTitle"

                            MembershipTitle {
                                width: Math.min(implicitWidth, titleFlow.width)
                                maxLines: 2
                                membership: titleFlow.value
                            }

                            PoolTag {
                                leftPadding: 6
                                membership: titleFlow.value
                                fontSize: 12.5
                            }
                        }
                    }

                    // Keyed by the membership: after a switch the bar grows from nothing.
                    Repeater {
                        model: sidebar.presenter.usageBar ? ["bar" + sidebar.presenter.membership.id] : []

                        KvProgressBar {
                            required property string modelData

                            objectName: "miniCardBar"
                            width: miniCardColumn.width
                            barHeight: 4
                            value: sidebar.presenter.usageShare
                        }
                    }

                    KvLabel {
                        width: parent.width
                        textStyle: KvText.small
                        text: sidebar.presenter.usageText
                        elide: Text.ElideRight
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 4

                Repeater {
                    model: sidebar.nav
                    delegate: NavItem {
                        required property var modelData

                        presenter: sidebar.presenter
                        entry: modelData
                        selected: sidebar.presenter.section === modelData.section
                    }
                }
            }
        }

        Column {
            visible: sidebar.presenter.hasMembership
            x: 16
            width: sidebar.width - 32
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            spacing: 14

            StatusChip {
                presenter: sidebar.presenter
                dotOnly: false
            }

            Row {
                objectName: "accountRow"
                width: parent.width
                spacing: 10

                Rectangle {
                    width: 34
                    height: 34
                    radius: 10
                    color: "#262B7FFF"

                    KvLabel {
                        anchors.centerIn: parent
                        textStyle: KvText.bodyStrong
                        color: KvPalette.accent
                        text: sidebar.presenter.avatarLetter
                    }
                }

                Column {
                    width: parent.width - 44
                    anchors.verticalCenter: parent.verticalCenter

                    KvLabel {
                        visible: text.length > 0
                        width: parent.width
                        textStyle: KvText.bodyStrong.withSize(13)
                        text: sidebar.presenter.userName
                        elide: Text.ElideRight
                    }

                    KvLabel {
                        width: parent.width
                        textStyle: KvText.small
                        text: sidebar.presenter.userEmail
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }

    component Rail: Rectangle {
        id: rail

        required property WideShellPresenter presenter
        required property var nav

        objectName: "rail"
        width: 88
        color: "#060810"

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: "#0FFFFFFF"
        }

        Column {
            y: 22
            width: rail.width
            spacing: 18

            Glyph {
                anchors.horizontalCenter: parent.horizontalCenter
                markHeight: 30
            }

            Repeater {
                model: rail.nav
                delegate: Pressable {
                    id: entry

                    required property var modelData
                    readonly property bool selected: rail.presenter.section === entry.modelData.section

                    objectName: "rail_" + entry.modelData.section
                    semanticLabel: entry.modelData.label
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 80
                    height: 56
                    pressedScale: 0.94
                    action: function () {
                        rail.presenter.go(entry.modelData.section);
                    }

                    Item {
                        width: entry.width
                        height: entry.height

                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: entry.selected ? 56 : 44
                            height: 34
                            radius: 17
                            color: entry.selected ? "#1F2B7FFF" : "transparent"
                            border.width: entry.selected ? 1 : 0
                            border.color: "#552B7FFF"
                            Behavior on width  {
                                NumberAnimation {
                                    duration: 240
                                    easing.type: Easing.BezierSpline
                                    easing.bezierCurve: KvCurves.emphasized
                                }
                            }
                            Behavior on color  {
                                ColorAnimation {
                                    duration: 240
                                    easing.type: Easing.BezierSpline
                                    easing.bezierCurve: KvCurves.emphasized
                                }
                            }

                            KvIcon {
                                anchors.centerIn: parent
                                icon: entry.modelData.icon
                                size: 18
                                color: entry.selected ? KvPalette.accent : KvPalette.mutedText
                            }
                        }

                        KvLabel {
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.bottom: parent.bottom
                            textStyle: KvText.small.withSize(11.5).withWeight(Font.Medium)
                            color: entry.selected ? KvPalette.text : KvPalette.mutedText
                            text: entry.modelData.label
                        }
                    }
                }
            }
        }

        StatusChip {
            presenter: rail.presenter
            dotOnly: true
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 22
        }
    }

    component ConnectSection: Item {
        id: section

        required property WideShellPresenter presenter

        Component {
            id: locationPage

            LocationScreen {
                embedded: false
                back: function () {
                    Navigator.pop();
                }
                done: function () {
                    Navigator.pop();
                }
            }
        }

        readonly property real panelWidth: section.presenter.sidePanelWidth(section.width)

        objectName: "connectSection"

        Item {
            id: main

            visible: section.presenter.hasMembership
            width: section.width - section.panelWidth
            height: section.height

            Atmosphere {
                anchors.fill: parent
                connected: section.presenter.connectedHere
                intensity: 1
            }

            KvTopBar {
                id: topBar

                width: parent.width
                large: true
                title: section.presenter.teamWorkspace ? "" : I18n.tr("Connect")
                leading: section.presenter.teamWorkspace ? teamTitle : null
                actions: [
                    KvPill {
                        label: section.presenter.isp ? "ISP" : I18n.tr("Residential")
                        tone: section.presenter.isp ? KvTone.neutral : KvTone.info
                    }
                ]
            }

            MembershipTitle {
                id: teamTitle

                // In the top bar's leading slot, one line.
                width: parent ? parent.width : 0
                visible: section.presenter.teamWorkspace
                membership: section.presenter.membership
                textStyle: KvText.title
            }

            Flickable {
                id: body

                Controls.ScrollBar.vertical: KvScrollBar {
                }

                anchors.top: topBar.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                clip: true
                boundsBehavior: Flickable.DragAndOvershootBounds
                contentWidth: width
                contentHeight: Math.max(dashboardHolder.height + 28, body.height + 1)

                Item {
                    id: dashboardHolder

                    x: 28
                    width: body.width - 56
                    height: Math.max(dashboard.implicitHeight, body.height - 28)

                    Dashboard {
                        id: dashboard

                        objectName: "wideDashboard"
                        anchors.centerIn: parent
                        width: Math.min(440, parent.width)
                        heroSize: section.presenter.heroSize(section.height)
                        openSettings: function () {
                            section.presenter.go(2);
                        }
                        openLocation: section.panelWidth > 0 ? null : function () {
                            Navigator.push(locationPage, {});
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "sidePanel"
            visible: section.panelWidth > 0 && section.presenter.hasMembership
            x: main.width
            width: section.panelWidth
            height: section.height
            color: "#060810"

            Rectangle {
                width: 1
                height: parent.height
                color: "#0FFFFFFF"
            }

            Loader {
                anchors.fill: parent
                anchors.leftMargin: 1
                active: parent.visible
                sourceComponent: LocationScreen {
                    embedded: true
                    done: function () {
                        section.presenter.showPickSnackBar(main);
                    }
                }
            }
        }
    }
    Loader {
        id: navigation

        width: item ? item.width : 0
        height: root.height
        sourceComponent: root.presenter.sidebar ? sidebarComponent : railComponent
    }

    Component {
        id: sidebarComponent

        Sidebar {
            presenter: root.presenter
            nav: root.nav
        }
    }

    Component {
        id: railComponent

        Rail {
            presenter: root.presenter
            nav: root.nav
        }
    }

    KvSwitcher {
        objectName: "sectionSwitcher"
        x: navigation.width
        width: root.width - navigation.width
        height: root.height
        fill: true
        duration: 380
        shiftBy: 0.02
        key: root.presenter.section
        value: root.presenter.section
        delegate: Item {
            id: body

            required property var value

            Loader {
                anchors.fill: parent
                sourceComponent: body.value === 1 ? plansSection : body.value === 2 ? settingsSection : connectSection
            }
        }
    }

    Component {
        id: connectSection

        ConnectSection {
            presenter: root.presenter
        }
    }

    Component {
        id: plansSection

        PlansScreen {
            embedded: true
            onChosen: root.presenter.go(0)
        }
    }

    Component {
        id: settingsSection

        SettingsScreen {
            embedded: true
        }
    }
}
