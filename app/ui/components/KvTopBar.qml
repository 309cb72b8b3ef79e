import QtQuick
import QtQuick.Window
import Korvane

// A page head: back button, leading view or title, and the actions at the
// right end. A new title slides in over the old one.
Rectangle {
    id: root

    property string title: ""
    property var back: null
    property Item leading: null
    property list<Item> actions
    property bool divider: false
    property bool large: false

    readonly property real sidePadding: root.large ? 28 : (LayoutX.isNarrow(root.Window.width) ? 6 : 10)
    readonly property bool hasBack: typeof root.back === "function"

    // The leading view sits at the left, centred in the bar's height.
    onLeadingChanged: if (root.leading) {
        root.leading.parent = leadingSlot;
        root.leading.anchors.verticalCenter = leadingSlot.verticalCenter;
    }
    onActionsChanged: {
        for (let i = 0; i < root.actions.length; ++i)
            root.actions[i].parent = actionRow;
    }

    implicitWidth: 390
    implicitHeight: root.large ? 76 : 58
    color: root.large ? "transparent" : KvPalette.topBar

    Rectangle {
        visible: root.divider && !root.large
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: KvPalette.borderSubtle
    }

    KvIconButton {
        id: backButton
        objectName: "topBarBack"
        visible: root.hasBack
        x: root.sidePadding
        anchors.verticalCenter: parent.verticalCenter
        icon: KvIcons.arrowLeft
        tooltip: I18n.tr("Back")
        size: 40
        iconSize: 18
        action: root.back
    }

    Item {
        id: middle
        anchors.left: root.hasBack ? backButton.right : parent.left
        anchors.leftMargin: root.hasBack ? (root.title !== "" ? 4 : 0) : root.sidePadding
        anchors.right: actionRow.left
        height: parent.height
        clip: true

        Item {
            id: leadingSlot
            anchors.fill: parent
            visible: root.leading !== null
        }

        KvLabel {
            id: outgoing
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            textStyle: titleLabel.textStyle
            elide: Text.ElideRight
            maximumLineCount: 1
            opacity: 0
        }
        KvLabel {
            id: titleLabel
            objectName: "topBarTitle"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.title !== "" && root.leading === null
            width: parent.width
            text: root.title
            textStyle: root.large ? KvText.title : KvText.heading.withSize(16.5)
            elide: Text.ElideRight
            maximumLineCount: 1
            property string shown: ""
            onTextChanged: {
                if (titleLabel.shown !== "" && titleLabel.shown !== titleLabel.text) {
                    outgoing.text = titleLabel.shown;
                    switchAnimation.restart();
                }
                titleLabel.shown = titleLabel.text;
            }
            Component.onCompleted: titleLabel.shown = titleLabel.text
        }

        ParallelAnimation {
            id: switchAnimation
            NumberAnimation {
                target: titleLabel
                property: "x"
                from: 24
                to: 0
                duration: 250
                easing: KvCurves.easeOut
            }
            NumberAnimation {
                target: titleLabel
                property: "opacity"
                from: 0
                to: 1
                duration: 250
            }
            NumberAnimation {
                target: outgoing
                property: "x"
                from: 0
                to: -24
                duration: 250
                easing: KvCurves.easeOut
            }
            NumberAnimation {
                target: outgoing
                property: "opacity"
                from: 1
                to: 0
                duration: 250
            }
        }
    }

    Row {
        id: actionRow
        objectName: "topBarActions"
        anchors.right: parent.right
        anchors.rightMargin: root.sidePadding
        anchors.verticalCenter: parent.verticalCenter
    }
}
