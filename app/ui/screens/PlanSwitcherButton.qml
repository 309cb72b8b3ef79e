import QtQuick
import Korvane

// The compact top bar's plan name under "MEMBERSHIP"; tappable (with a
// chevron) only when there is another plan to switch to.
Pressable {
    id: root

    required property membershipView membership
    required property string eyebrow
    property string switchLabel: ""
    property var tap: null

    objectName: "planSwitcher"
    pressedScale: 0.97
    hoverColor: "#08FFFFFF"
    borderRadius: 10
    action: root.tap
    semanticLabel: root.switchLabel

    Row {
        spacing: 10
        padding: 4

        Glyph {
            anchors.verticalCenter: parent.verticalCenter
            markHeight: 24
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2

            KvLabel {
                text: root.eyebrow
                textStyle: KvText.label
            }
            KvSwitcher {
                width: implicitWidth
                height: implicitHeight
                key: root.membership.id
                value: root.membership
                axis: Qt.Horizontal
                delegate: Row {
                    id: titleRow

                    required property var value

                    spacing: 6

                    MembershipTitle {
                        id: planTitle

                        anchors.verticalCenter: parent.verticalCenter
                        membership: titleRow.value
                        textStyle: KvText.bodyStrong.withSize(14.5).withLineHeight(1.1)
                    }
                    PoolTag {
                        anchors.verticalCenter: parent.verticalCenter
                        membership: titleRow.value
                        fontSize: 12.5
                    }
                    KvIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: typeof root.tap === "function"
                        icon: KvIcons.chevronDown
                        size: 14
                        color: "#8893A8"
                    }
                }
            }
        }
    }
}
