import QtQuick
import Korvane

// The connection status with its dot: a chip with text and exit address in
// the sidebar, the dot alone (its text a tooltip) in the rail.
Rectangle {
    id: root

    required property WideShellPresenter presenter

    property bool dotOnly: false

    objectName: root.dotOnly ? "statusDot" : "statusChip"
    width: root.dotOnly ? 14 : parent.width
    height: root.dotOnly ? 14 : chipColumn.implicitHeight + 20
    radius: root.dotOnly ? 7 : 12
    color: root.dotOnly ? "transparent" : KvTone.colors(root.presenter.statusConnected ? KvTone.success : KvTone.neutral).background
    Behavior on color  {
        ColorAnimation {
            duration: 250
        }
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: root.presenter.statusText

    // In the rail the text is the dot's tooltip.
    HoverHandler {
        id: chipHover

        enabled: root.dotOnly
        onHoveredChanged: {
            if (chipHover.hovered)
                chipRest.restart();
            else {
                chipRest.stop();
                KvTooltips.hide(root);
            }
        }
    }

    Timer {
        id: chipRest

        interval: KvTheme.theme.toolTipDelay
        onTriggered: KvTooltips.show(root, root.presenter.statusText)
    }

    Component.onDestruction: KvTooltips.hide(root)

    // The 8-wide dot in a 3-wide halo of its own colour.
    Rectangle {
        id: halo

        x: root.dotOnly ? 0 : 9
        y: root.dotOnly ? 0 : 12
        width: 14
        height: 14
        radius: 7
        color: KvPalette.withAlpha(dot.color, 0.35)

        Rectangle {
            id: dot

            anchors.centerIn: parent
            width: 8
            height: 8
            radius: 4
            color: root.presenter.statusColor
            Behavior on color  {
                ColorAnimation {
                    duration: 250
                }
            }
        }
    }

    // A new text or address slides in over the old.
    KvSwitcher {
        id: chipColumn

        visible: !root.dotOnly
        x: 30
        y: 10
        width: root.width - 42
        height: implicitHeight
        fill: true
        axis: Qt.Horizontal
        key: root.presenter.statusText + "|" + root.presenter.exitAddress
        value: ({
                "text": root.presenter.statusText,
                "address": root.presenter.exitAddress
            })
        delegate: Column {
            id: chipText

            required property var value

            KvLabel {
                objectName: "statusText"
                width: parent.width
                textStyle: KvText.body.withSize(13)
                text: chipText.value.text
                elide: Text.ElideRight
            }

            KvLabel {
                objectName: "statusAddress"
                visible: text.length > 0
                width: parent.width
                textStyle: KvText.mono.withSize(11.5)
                text: chipText.value.address
                elide: Text.ElideRight
            }
        }
    }
}
