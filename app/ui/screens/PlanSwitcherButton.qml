import QtQuick
import Korvane

// The compact top bar's plan name under "MEMBERSHIP"; tappable (with a
// chevron) only when there is another plan to switch to. As wide as its
// content up to the room the bar leaves it: the title is fitted to what the
// pool tag and the chevron leave over.
Pressable {
    id: root

    required property membershipView membership
    required property string eyebrow
    property string switchLabel: ""
    property var tap: null

    objectName: "planSwitcher"
    width: parent ? Math.min(root.implicitWidth, parent.width) : root.implicitWidth
    implicitWidth: content.naturalWidth
    implicitHeight: content.implicitHeight
    pressedScale: 0.97
    hoverColor: KvPalette.hover
    borderRadius: 10
    action: root.tap
    semanticLabel: root.switchLabel

    Item {
        id: content

        readonly property real padding: 4
        readonly property real gap: 10
        readonly property real naturalWidth: 2 * content.padding + glyph.width + content.gap + Math.max(eyebrowLabel.implicitWidth, titleSwitcher.implicitWidth)

        implicitHeight: Math.max(glyph.height, column.implicitHeight) + 2 * content.padding

        Glyph {
            id: glyph

            x: content.padding
            anchors.verticalCenter: parent.verticalCenter
            markHeight: 24
        }
        Column {
            id: column

            x: glyph.x + glyph.width + content.gap
            width: Math.max(0, content.width - x - content.padding)
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            KvLabel {
                id: eyebrowLabel

                width: Math.min(implicitWidth, parent.width)
                text: root.eyebrow
                textStyle: KvText.label
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            KvSwitcher {
                id: titleSwitcher

                width: parent.width
                height: implicitHeight
                fill: true
                key: root.membership.id
                value: root.membership
                axis: Qt.Horizontal
                delegate: Item {
                    id: titleRow

                    required property var value
                    readonly property real spacing: 6
                    readonly property real tail: (pool.visible ? titleRow.spacing + pool.implicitWidth : 0) + (chevron.visible ? titleRow.spacing + chevron.width : 0)

                    implicitWidth: planTitle.implicitWidth + titleRow.tail
                    implicitHeight: Math.max(planTitle.implicitHeight, pool.implicitHeight, chevron.height)

                    MembershipTitle {
                        id: planTitle

                        objectName: "planSwitcherTitle"
                        width: Math.max(0, Math.min(implicitWidth, titleRow.width - titleRow.tail))
                        anchors.verticalCenter: parent.verticalCenter
                        membership: titleRow.value
                        textStyle: KvText.bodyStrong.withSize(14.5).withLineHeight(1.1)
                    }
                    PoolTag {
                        id: pool

                        objectName: "planSwitcherPool"
                        x: planTitle.width + titleRow.spacing
                        anchors.verticalCenter: parent.verticalCenter
                        membership: titleRow.value
                        fontSize: 12.5
                    }
                    KvIcon {
                        id: chevron

                        objectName: "planSwitcherChevron"
                        x: planTitle.width + titleRow.tail - width
                        anchors.verticalCenter: parent.verticalCenter
                        visible: typeof root.tap === "function"
                        icon: KvIcons.chevronDown
                        size: 14
                        color: KvPalette.mutedText
                    }
                }
            }
        }
    }
}
