import QtQuick
import Korvane

// A section of the settings page: its label over a card of rows.
Column {
    id: root

    required property string title
    default property alias rows: card.rows

    spacing: 0

    SectionLabel {
        width: root.width
        text: root.title
    }

    KvCard {
        id: card

        property alias rows: list.data

        width: root.width
        padding: 0

        Column {
            id: list

            width: card.width
        }
    }
}
