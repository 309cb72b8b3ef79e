import QtQuick
import Korvane

// The screen gate: splash, sign-in, plan choice, or the compact or wide
// shell, cross-fading from one to the next; every change after the first
// closes the pages, sheets and dialogs opened over the previous screen.
Item {
    id: root

    readonly property AppRootPresenter presenter: AppRootPresenter {
        app: AppScope
        windowWidth: root.width
        onReturnToFirstPage: Navigator.closeAll()
    }

    objectName: "appRoot"

    component Splash: Rectangle {
        id: splash

        // The breath starts at rest for every new splash.
        property real start: 0
        readonly property real breath: KvMotion.animationsDisabled ? 0 : KvMotion.breathe(ticker.elapsed - splash.start, 1.1)

        objectName: "splash"
        color: KvPalette.background
        Accessible.role: Accessible.Graphic
        Accessible.name: "Korvane"

        Component.onCompleted: splash.start = ticker.elapsed

        AmbientTicker {
            id: ticker

            running: !KvMotion.animationsDisabled
        }

        Glyph {
            objectName: "splashGlyph"
            anchors.centerIn: parent
            markHeight: 72
            width: 72
            height: 72
            opacity: 1 - 0.14 * splash.breath
            scale: 1 + 0.045 * splash.breath
            Accessible.ignored: true
        }
    }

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

    Component {
        id: settingsPage

        SettingsScreen {
            embedded: false
            back: function () {
                Navigator.pop();
            }
        }
    }

    KvSwitcher {
        id: switcher

        objectName: "gateSwitcher"
        anchors.fill: parent
        fill: true
        duration: 520
        shiftBy: 0
        scaleFrom: 0.985
        key: root.presenter.gateKey
        // The screen of the gate, chosen here where its components are seen.
        value: {
            switch (root.presenter.gate) {
            case Gate.login:
                return loginScreen;
            case Gate.choosePlan:
                return plansScreen;
            case Gate.compact:
                return compactShell;
            case Gate.wide:
                return wideShell;
            default:
                return splashScreen;
            }
        }
        delegate: Item {
            id: screen

            required property Component value

            Loader {
                anchors.fill: parent
                sourceComponent: screen.value
            }
        }
    }

    Component {
        id: splashScreen

        Splash {
        }
    }

    Component {
        id: loginScreen

        LoginScreen {
        }
    }

    Component {
        id: plansScreen

        PlansScreen {
            embedded: false
            showSettings: true
            onSettingsRequested: Navigator.push(settingsPage, {})
        }
    }

    Component {
        id: compactShell

        HomeScreen {
            objectName: "compactShell"
            openLocation: function () {
                Navigator.push(locationPage, {});
            }
            openSettings: function () {
                Navigator.push(settingsPage, {});
            }
            switchPlan: function () {
                PlanSwitcher.show();
            }
        }
    }

    Component {
        id: wideShell

        WideShell {
        }
    }
}
