import QtQuick
import QtQuick.Controls.Basic as Controls
import Korvane

// The plans list under pull to refresh: the load's error, placeholders while
// nothing is loaded, else the grouped cards and "Add a plan".
Flickable {
    id: root

    Controls.ScrollBar.vertical: KvScrollBar {
    }

    property bool embedded: false
    signal chosen

    readonly property PlansPresenter presenter: PlansPresenter {
        app: AppScope
        highlightActive: root.embedded
        onChosen: root.chosen()
    }
    // How far the list must be pulled down to refresh.
    readonly property real pullThreshold: 70

    objectName: "plansList"
    contentWidth: width
    contentHeight: Math.max(column.height + 24, height + 1)
    boundsBehavior: Flickable.DragAndOvershootBounds
    onDraggingChanged: if (!root.dragging && root.verticalOvershoot < -root.pullThreshold)
        root.presenter.pullToRefresh()

    KvSpinner {
        objectName: "plansRefreshing"
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.presenter.refreshing ? 14 : -30
        opacity: root.presenter.refreshing || root.verticalOvershoot < -20 ? 1 : 0
        color: KvPalette.accent
    }

    MaxWidth {
        id: column

        y: root.presenter.refreshing ? 44 : 0
        width: root.width
        maxWidth: root.embedded ? 760 : 560
        Behavior on y  {
            NumberAnimation {
                duration: 220
                easing: KvCurves.easeOut
            }
        }

        Column {
            readonly property real side: root.embedded ? 28 : LayoutX.pagePadding(root.width)

            x: side
            width: parent.width - 2 * side
            topPadding: 20
            spacing: 0

            EmptyState {
                objectName: "plansError"
                visible: root.presenter.failed
                width: parent.width
                icon: "refresh"
                title: I18n.tr("Something went wrong")
                message: root.presenter.errorText
                action: KvButton {
                    text: I18n.tr("Try again")
                    variant: KvButtonVariant.ghost
                    small: true
                    action: () => root.presenter.retry()
                }
            }

            Column {
                objectName: "plansLoading"
                visible: root.presenter.loading
                width: parent.width
                spacing: 12

                Repeater {
                    model: 3
                    delegate: PlanCardSkeleton {
                        width: parent.width
                    }
                }
            }

            Column {
                objectName: "plansContent"
                visible: root.presenter.loaded
                width: parent.width
                spacing: 0

                Column {
                    visible: !root.embedded
                    width: parent.width
                    bottomPadding: 22
                    spacing: 6

                    KvLabel {
                        width: parent.width
                        text: I18n.tr("Choose a plan")
                        textStyle: KvText.title
                        wrapMode: Text.Wrap
                    }
                    KvLabel {
                        width: parent.width
                        text: root.presenter.description
                        textStyle: KvText.bodyMuted
                        wrapMode: Text.Wrap
                    }
                }

                PlanGroups {
                    width: parent.width
                    presenter: root.presenter
                }

                KvButton {
                    objectName: "plansAdd"
                    width: parent.width
                    text: I18n.tr("Add a plan")
                    variant: KvButtonVariant.ghost
                    small: true
                    expand: true
                    icon: "plus"
                    action: () => Links.openExternal(root, Links.webPage("/order/residential-proxies"))
                }
            }
        }
    }
}
