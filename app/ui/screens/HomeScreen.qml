import QtQuick
import QtQuick.Controls.Basic as Controls
import Korvane

// The compact shell's connect page: plan switcher and settings over the
// scrolling dashboard, on the animated background.
Item {
    id: root

    property var openLocation: null
    property var openSettings: null
    property var switchPlan: null

    readonly property HomeScreenPresenter presenter: HomeScreenPresenter {
        app: AppScope
    }

    objectName: "homeScreen"

    PageScaffold {
        anchors.fill: parent
        visible: root.presenter.visible
        atmosphere: true
        connected: root.presenter.connectedTint
        background: KvPalette.background

        topBar: KvTopBar {
            leading: PlanSwitcherButton {
                membership: root.presenter.membership
                eyebrow: root.presenter.eyebrow
                switchLabel: root.presenter.switchLabel
                tap: root.presenter.canSwitchPlan ? root.switchPlan : null
            }
            actions: [
                KvIconButton {
                    objectName: "settingsButton"
                    icon: KvIcons.settings
                    tooltip: root.presenter.settingsTooltip
                    action: root.openSettings
                }
            ]
        }

        body: Flickable {
            id: scroller

            Controls.ScrollBar.vertical: KvScrollBar {
            }

            readonly property real padding: LayoutX.pagePadding(scroller.width)

            boundsBehavior: Flickable.DragAndOvershootBounds
            contentWidth: width
            // Always one pixel taller than the view, so it can always be dragged.
            contentHeight: Math.max(height + 1, column.height + 20)

            Item {
                id: column

                x: scroller.padding
                width: scroller.width - 2 * scroller.padding
                height: Math.max(scroller.height - 20, dashboard.height)

                Dashboard {
                    id: dashboard

                    anchors.centerIn: parent
                    width: Math.min(parent.width, 460)
                    heroSize: root.presenter.heroSize(scroller.width, scroller.height)
                    openLocation: root.openLocation
                    openSettings: root.openSettings
                }
            }
        }
    }
}
