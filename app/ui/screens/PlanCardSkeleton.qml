import QtQuick
import Korvane

// A placeholder shaped like a membership card while the plans load.
Rectangle {
    id: root

    implicitHeight: 148
    radius: 14
    color: KvPalette.surface
    border.width: 1
    border.color: KvPalette.borderSubtle

    Skeleton {
        x: 18
        y: 18
        width: 38
        height: 38
        radius: 11
    }
    Skeleton {
        x: 70
        y: 20
        width: root.width * 0.45
        height: 14
        radius: 6
    }
    Skeleton {
        x: 70
        y: 42
        width: root.width * 0.3
        height: 11
        radius: 5
    }
    Skeleton {
        x: 18
        y: 84
        width: root.width - 36
        height: 11
        radius: 5
    }
    Skeleton {
        x: 18
        y: 112
        width: root.width - 36
        height: 6
        radius: 3
    }
}
