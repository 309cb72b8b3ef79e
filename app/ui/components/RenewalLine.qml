import QtQuick
import Korvane

// The renewal or expiry date, and for an expired or suspended plan the link
// to renew it or open it in the web panel; centred, wrapping when narrow.
Item {
    id: root

    required property membershipView membership
    property var open: null

    readonly property real naturalWidth: dates.implicitWidth + (link.visible ? 12 + link.implicitWidth : 0)

    implicitWidth: root.naturalWidth
    implicitHeight: flow.height

    Flow {
        id: flow
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.width, Math.ceil(root.naturalWidth))
        spacing: 12

        Row {
            id: dates
            anchors.verticalCenter: undefined
            KvLabel {
                objectName: "renewalText"
                text: root.membership.renewalText
                textStyle: KvText.small.withColor(root.membership.renewalColor)
            }
            KvLabel {
                visible: root.membership.renewalDate !== ""
                text: " \u00B7 " + root.membership.renewalDate
                textStyle: KvText.small.withColor(KvPalette.faintText)
            }
        }
        KvLinkButton {
            id: link
            objectName: "renewalLink"
            visible: root.membership.linkLabel !== ""
            label: root.membership.linkLabel
            icon: KvIcons.external
            fontSize: 12.5
            action: root.open
        }
    }
}
