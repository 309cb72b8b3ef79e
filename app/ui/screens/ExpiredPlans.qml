import QtQuick
import Korvane

// The expired plans of a group behind a header that opens and closes them;
// the open state lives in the presenter, per group.
Column {
    id: root

    required property PlansPresenter presenter
    required property string groupId
    required property var cards
    required property bool expanded

    spacing: 0

    Pressable {
        objectName: "expiredHeader"
        width: root.width
        pressedScale: 0.99
        semanticLabel: I18n.tr("Expired")
        action: () => root.presenter.toggleExpired(root.groupId)
        Accessible.role: Accessible.Button
        Accessible.checkable: true
        Accessible.checked: root.expanded

        SectionLabel {
            width: root.width
            text: I18n.tr("Expired")
            trailing: Row {
                spacing: 8

                CountText {
                    anchors.verticalCenter: parent.verticalCenter
                    count: root.cards.length
                }
                KvIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    icon: KvIcons.chevronDown
                    size: 14
                    color: KvPalette.faintText
                    strokeWidth: 1.8
                    rotation: root.expanded ? 180 : 0
                    Behavior on rotation  {
                        NumberAnimation {
                            duration: 220
                        }
                    }
                }
            }
        }
    }

    Item {
        objectName: "expiredCards"
        width: root.width
        height: root.expanded ? cards.implicitHeight : 0
        clip: true
        Behavior on height  {
            NumberAnimation {
                duration: 260
                easing: KvCurves.emphasized
            }
        }

        PlanCards {
            id: cards

            width: root.width
            presenter: root.presenter
            cards: root.cards
        }
    }
}
