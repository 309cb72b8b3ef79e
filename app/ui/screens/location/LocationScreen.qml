import QtQuick
import Korvane

// Where the active membership's traffic exits: the ISP picker for an ISP
// plan, the residential picker otherwise; nothing without a membership.
Item {
    id: root

    // What the back button does at the top level; none in a side panel.
    property var back: null
    // Called after a choice took effect.
    property var done: null
    property bool embedded: false

    readonly property LocationScreenPresenter presenter: LocationScreenPresenter {
        app: AppScope
    }
    // The picker shown, with its stepBack().
    property var shownPicker: null

    // What the page's back arrow does, which is also what Escape, the mouse's
    // back button and Alt+Left do: the residential picker steps up a level.
    function stepBack() {
        if (root.shownPicker)
            root.shownPicker.stepBack();
        else if (typeof root.back === "function")
            root.back();
    }

    objectName: "locationScreen"

    // Keyed by the membership: another plan starts a fresh picker.
    Repeater {
        model: root.presenter.picker === "none" ? [] : [root.presenter.picker + "/" + root.presenter.membershipId]

        Loader {
            id: pickerLoader

            required property string modelData

            width: root.width
            height: root.height
            sourceComponent: root.presenter.picker === "isp" ? isp : residential
            onLoaded: root.shownPicker = pickerLoader.item
        }
    }

    Component {
        id: isp

        IspPicker {
            membershipId: root.presenter.membershipId
            back: root.back
            done: root.done
            embedded: root.embedded
        }
    }

    Component {
        id: residential

        ResidentialPicker {
            membershipId: root.presenter.membershipId
            back: root.back
            done: root.done
            embedded: root.embedded
        }
    }
}
