import QtQuick
import Korvane

// Membership cards in their order; a tap selects through the presenter.
Column {
    id: root

    required property PlansPresenter presenter
    required property var cards

    spacing: 12
    bottomPadding: root.cards.length > 0 ? 12 : 0

    Repeater {
        model: root.cards

        delegate: MembershipCard {
            id: card

            required property planCard modelData

            objectName: "plan-" + card.modelData.id
            // A Repeater's items are children of its parent, this column.
            width: parent ? parent.width : 0
            membership: card.modelData.membership
            selected: card.modelData.selected
            select: card.modelData.usable ? () => root.presenter.select(card.modelData.id) : null
            manage: card.modelData.manageUrl !== "" ? () => Links.openExternal(card, card.modelData.manageUrl) : null
        }
    }
}
