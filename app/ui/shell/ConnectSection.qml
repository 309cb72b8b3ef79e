import QtQuick
import QtQuick.Controls.Basic as Controls
import Korvane

// The wide shell's connect section: the dashboard under the atmosphere, and
// the location screen beside it where the body is wide enough.
Item {
    id: root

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

    readonly property real panelWidth: root.presenter.sidePanelWidth(root.width)

    objectName: "connectSection"

    Item {
        id: main

        visible: root.presenter.hasMembership
        width: root.width - root.panelWidth
        height: root.height

        Atmosphere {
            anchors.fill: parent
            connected: root.presenter.connectedHere
            intensity: 1
        }

        KvTopBar {
            id: topBar

            width: parent.width
            large: true
            title: root.presenter.connectTitle
            leading: root.presenter.teamWorkspace ? teamTitle : null
            actions: [
                KvPill {
                    label: root.presenter.poolLabel
                    tone: root.presenter.poolTone
                }
            ]
        }

        MembershipTitle {
            id: teamTitle

            // In the top bar's leading slot, one line.
            width: parent ? parent.width : 0
            visible: root.presenter.teamWorkspace
            membership: root.presenter.membership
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
                    heroSize: root.presenter.heroSize(root.height)
                    openSettings: function () {
                        root.presenter.go(2);
                    }
                    openLocation: root.panelWidth > 0 ? null : function () {
                        Navigator.push(locationPage, {});
                    }
                }
            }
        }
    }

    Rectangle {
        objectName: "sidePanel"
        visible: root.panelWidth > 0 && root.presenter.hasMembership
        x: main.width
        width: root.panelWidth
        height: root.height
        color: KvPalette.sidePane

        Rectangle {
            width: 1
            height: parent.height
            color: KvPalette.borderSubtle
        }

        Loader {
            anchors.fill: parent
            anchors.leftMargin: 1
            active: parent.visible
            sourceComponent: LocationScreen {
                embedded: true
                done: function () {
                    root.presenter.showPickSnackBar(main);
                }
            }
        }
    }
}
