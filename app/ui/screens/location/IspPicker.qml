import QtQuick
import Korvane

// The static addresses of an ISP plan, narrowed by country and text and
// grouped by country and city; a tap stores one as the plan's exit.
Item {
    id: root

    required property string membershipId
    property var back: null
    property var done: null
    property bool embedded: false

    readonly property IspPickerPresenter presenter: IspPickerPresenter {
        app: AppScope
        membershipId: root.membershipId
        onDone: if (typeof root.done === "function")
            root.done()
    }
    readonly property real padding: root.embedded ? 20 : LayoutX.pagePadding(root.width)

    objectName: "ispPicker"

    // The top bar's back arrow.
    function stepBack() {
        if (typeof root.back === "function")
            root.back();
    }

    PageScaffold {
        anchors.fill: parent
        background: root.embedded ? "transparent" : KvPalette.background

        topBar: Column {
            spacing: 10
            bottomPadding: 6

            KvTopBar {
                width: parent.width
                title: root.presenter.title
                back: root.back
                actions: [
                    KvPill {
                        label: root.presenter.countPill
                        dense: true
                    }
                ]
            }
            KvSearchField {
                objectName: "ispSearch"
                x: root.padding
                width: parent.width - 2 * root.padding
                hint: root.presenter.searchHint
                value: root.presenter.search
                onEdited: text => root.presenter.setSearch(text)
            }
            KvSegmented {
                objectName: "ispCountries"
                x: root.padding
                width: parent.width - 2 * root.padding
                visible: root.presenter.countries.length > 0
                values: root.presenter.countries.map(choice => choice.value)
                labels: root.presenter.countries.map(choice => choice.label)
                flags: root.presenter.countries.map(choice => choice.flag)
                value: {
                    const chosen = root.presenter.countries.find(choice => choice.selected);
                    return chosen ? chosen.value : "all";
                }
                onSelected: value => root.presenter.setCountryFilter(value)
            }
        }

        body: PickerList {
            rows: root.presenter.rows
            sidePadding: root.padding
            endPadding: 24
            onTapped: key => root.presenter.pick(key)
        }
    }
}
