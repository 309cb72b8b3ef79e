import QtQuick
import Korvane

// The three-level browser of places for a residential plan: all countries
// (with search, recent targets and popular countries), one country, one
// region; the draft collects a place that the bar below applies.
Item {
    id: root

    required property string membershipId
    property var back: null
    property var done: null
    property bool embedded: false

    readonly property ResidentialPickerPresenter presenter: ResidentialPickerPresenter {
        objectName: "residentialPresenter"
        app: AppScope
        membershipId: root.membershipId
        hasBack: typeof root.back === "function"
        onDone: if (typeof root.done === "function")
            root.done()
        onBackRequested: if (typeof root.back === "function")
            root.back()
    }
    readonly property real padding: root.embedded ? 20 : LayoutX.pagePadding(root.width)
    property Item shownList: null

    objectName: "residentialPicker"

    // The top bar's back arrow.
    function stepBack() {
        if (root.presenter.showBackButton)
            root.presenter.back();
    }

    // The level's list lives while its key stays; a new key slides the new
    // list in and the old one, frozen with its rows, out.
    function showBody() {
        const old = root.shownList;
        const forward = root.presenter.forward;
        const list = listComponent.createObject(bodyArea, {
                "key": root.presenter.bodyKey
            });
        root.shownList = list;
        if (old) {
            old.rows = old.rows;
            old.tabs = old.tabs;
            old.leave(forward);
            list.enter(forward);
        }
    }

    Connections {
        target: root.presenter
        function onChanged() {
            if (!root.shownList || root.shownList.key !== root.presenter.bodyKey)
                root.showBody();
        }
    }
    Component.onCompleted: root.showBody()

    PageScaffold {
        anchors.fill: parent
        background: root.embedded ? "transparent" : KvPalette.background

        topBar: Column {
            spacing: 10
            bottomPadding: 6

            KvTopBar {
                width: parent.width
                title: root.presenter.title
                back: root.presenter.showBackButton ? () => root.presenter.back() : null
                actions: [
                    KvPill {
                        label: root.presenter.poolLabel
                        tone: KvTone.info
                        dense: true
                    }
                ]
            }
            // A fresh field for every level.
            Repeater {
                model: [root.presenter.level]

                KvSearchField {
                    required property string modelData

                    objectName: "residentialSearch"
                    x: root.padding
                    width: root.width - 2 * root.padding
                    hint: root.presenter.searchHint
                    value: ""
                    onEdited: text => root.presenter.setText(text)
                }
            }
        }

        body: Item {
            id: bodyArea

            clip: true
        }

        bottomBar: root.presenter.countryOnly ? null : bar

        SelectionBar {
            id: bar

            visible: !root.presenter.countryOnly
            presenter: root.presenter
            padding: root.padding
        }
    }

    Component {
        id: listComponent

        PickerList {
            id: list

            required property string key

            function enter(forward) {
                slide.from = (forward ? 0.12 : -0.12) * width;
                slide.to = 0;
                fade.from = 0;
                fade.to = 1;
                slide.easing = KvCurves.emphasized;
                transition.start();
            }
            function leave(forward) {
                slide.from = 0;
                slide.to = (forward ? -0.12 : 0.12) * width;
                fade.from = 1;
                fade.to = 0;
                slide.easing = KvCurves.easeIn;
                transition.finished.connect(list.destroy);
                transition.start();
            }

            width: parent ? parent.width : 0
            height: parent ? parent.height : 0
            rows: root.presenter.rows
            tabs: root.presenter.tabs
            sidePadding: root.padding
            endPadding: 20
            onTapped: key => root.presenter.tap(key)
            onTabChosen: value => root.presenter.chooseTab(value)

            ParallelAnimation {
                id: transition

                NumberAnimation {
                    id: slide

                    target: list
                    property: "x"
                    duration: 380
                }
                NumberAnimation {
                    id: fade

                    target: list
                    property: "opacity"
                    duration: 380
                }
            }
        }
    }
}
