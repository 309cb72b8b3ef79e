import QtQuick
import QtQuick.Window
import Korvane

// One plan, selectable, in the plans list and the plan switcher.
Item {
    id: root

    required property membershipView membership
    property var select: null
    property var manage: null
    property bool selected: false

    readonly property bool wide: root.Window.width >= 360

    implicitWidth: 360
    implicitHeight: card.implicitHeight
    opacity: root.membership.usable ? 1 : 0.6

    KvCard {
        id: card
        anchors.fill: parent
        action: root.membership.usable ? root.select : null
        semanticLabel: root.membership.displayName

        Column {
            width: parent.width
            spacing: 12

            Item {
                width: parent.width
                height: Math.max(tile.height, heading.height)

                IconTile {
                    id: tile
                    icon: root.membership.tileIcon
                    tone: root.membership.tileTone
                    size: 40
                }
                Column {
                    id: heading
                    x: tile.width + 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - x - (root.wide ? pillsWide.width + 8 : 0) - (root.selected ? 26 : 0)
                    spacing: 6

                    Row {
                        spacing: 0
                        width: parent.width
                        KvLabel {
                            objectName: "cardName"
                            width: Math.min(implicitWidth, parent.width - pool.implicitWidth - 6)
                            text: root.membership.name
                            textStyle: KvText.bodyStrong
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        PoolTag {
                            id: pool
                            leftPadding: 6
                            membership: root.membership
                            fontSize: 13
                        }
                    }
                    Flow {
                        visible: !root.wide
                        width: parent.width
                        spacing: 6
                        Repeater {
                            model: root.wide ? [] : root.membership.pills
                            delegate: KvPill {
                                required property var modelData
                                label: modelData.label
                                tone: modelData.tone
                                dense: true
                            }
                        }
                    }
                }
                // One row at the right end while it takes at most half of
                // the room beside the tile; wrapped to that width beyond.
                Flow {
                    id: pillsWide

                    readonly property real natural: {
                        let sum = 0;
                        let count = 0;
                        for (let i = 0; i < pillsWide.children.length; ++i) {
                            const pill = pillsWide.children[i];
                            if (pill.visible && pill.implicitWidth > 0) {
                                sum += pill.implicitWidth;
                                ++count;
                            }
                        }
                        return count > 0 ? sum + (count - 1) * pillsWide.spacing : 0;
                    }

                    objectName: "cardPills"
                    visible: root.wide
                    anchors.right: check.left
                    anchors.rightMargin: root.selected ? 8 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(pillsWide.natural, Math.max(0, (parent.width - tile.width - 12) / 2))
                    spacing: 6
                    Repeater {
                        model: root.wide ? root.membership.pills : []
                        delegate: KvPill {
                            required property var modelData
                            required property int index
                            objectName: "cardPill" + index
                            label: modelData.label
                            tone: modelData.tone
                            dense: true
                        }
                    }
                }
                Loader {
                    id: check
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    active: root.selected
                    width: active ? 18 : 0
                    sourceComponent: PopIn {
                        KvIcon {
                            objectName: "cardCheck"
                            icon: KvIcons.check
                            size: 18
                            strokeWidth: 2.4
                            color: KvPalette.accent
                        }
                    }
                }
            }

            UsageLine {
                width: parent.width
                membership: root.membership
            }
            Rectangle {
                width: parent.width
                height: 1
                color: KvPalette.borderSubtle
            }
            RenewalLine {
                width: parent.width
                membership: root.membership
                open: root.manage
            }
        }
    }

    // The selection ring around the card's rounded outline.
    Rectangle {
        objectName: "cardRing"
        anchors.fill: parent
        anchors.margins: -1.2
        radius: 14 + 1.2
        color: "transparent"
        border.width: 1.2
        border.color: KvPalette.cardSelectedBorder
        opacity: root.selected ? 1 : 0
        Behavior on opacity  {
            NumberAnimation {
                duration: 250
            }
        }
    }
}
