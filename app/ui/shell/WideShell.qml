import QtQuick
import Korvane

// The layout of windows from 600 wide: the sidebar (from 1024) or the rail,
// and the chosen section's body, which keeps its section while it lives.
Rectangle {
    id: root

    readonly property WideShellPresenter presenter: WideShellPresenter {
        app: AppScope
        windowWidth: root.width
    }

    objectName: "wideShell"
    color: KvPalette.background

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
        }
    }

    Component {
        id: railComponent

        Rail {
            presenter: root.presenter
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
