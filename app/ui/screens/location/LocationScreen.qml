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
    readonly property var shownPicker: pickerLoader.item
    // Another plan starts a fresh picker.
    readonly property string pickerKey: root.presenter.picker + "/" + root.presenter.membershipId

    // What the page's back arrow does, which is also what Escape, the mouse's
    // back button and Alt+Left do: the residential picker steps up a level.
    function stepBack() {
        if (root.shownPicker)
            root.shownPicker.stepBack();
        else if (typeof root.back === "function")
            root.back();
    }

    // Drops the picker shown, then makes the one the presenter names.
    function showPicker() {
        pickerLoader.sourceComponent = null;
        if (root.presenter.picker === "isp")
            pickerLoader.sourceComponent = isp;
        else if (root.presenter.picker === "residential")
            pickerLoader.sourceComponent = residential;
    }

    objectName: "locationScreen"
    onPickerKeyChanged: root.showPicker()
    // The presenter's first build, as the screen completes, has usually
    // changed the key and shown the picker already.
    Component.onCompleted: {
        if (!pickerLoader.item)
            root.showPicker();
    }

    LocationPickerLoader {
        id: pickerLoader

        width: root.width
        height: root.height
        membershipId: root.presenter.membershipId
        back: root.back
        done: root.done
        embedded: root.embedded
    }

    Component {
        id: isp

        IspPicker {
            id: picker

            readonly property LocationPickerLoader slot: picker.parent as LocationPickerLoader

            membershipId: picker.slot.membershipId
            back: picker.slot.back
            done: picker.slot.done
            embedded: picker.slot.embedded
        }
    }

    Component {
        id: residential

        ResidentialPicker {
            id: picker

            readonly property LocationPickerLoader slot: picker.parent as LocationPickerLoader

            membershipId: picker.slot.membershipId
            back: picker.slot.back
            done: picker.slot.done
            embedded: picker.slot.embedded
        }
    }
}
