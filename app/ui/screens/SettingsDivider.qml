import QtQuick
import Korvane

// The hairline between rows of a settings card.
Rectangle {
    implicitHeight: 1
    height: 1
    color: KvPalette.borderSubtle
}
