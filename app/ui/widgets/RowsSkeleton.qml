import QtQuick
import Korvane

// Stands in for a list that is loading: `count` rows of a small square and
// a bar of 45, 60 or 75 % of the remaining width.
Column {
    id: root

    property int count: 4

    Repeater {
        model: root.count

        delegate: Item {
            id: row

            required property int index

            // A Repeater's items are children of its parent, this column.
            width: parent ? parent.width : 0
            height: 16 + 16 + 16

            Skeleton {
                x: 14
                y: 16
                width: 24
                height: 16
                radius: 3
            }

            Skeleton {
                objectName: "skeletonBar" + row.index
                x: 14 + 24 + 16
                y: 16 + 1.5
                width: (row.width - 28 - 24 - 16) * [0.45, 0.6, 0.75][row.index % 3]
                height: 13
                radius: 6
            }
        }
    }
}
