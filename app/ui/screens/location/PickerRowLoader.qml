import QtQuick
import Korvane

// Loads the content of a picker row's kind, which finds its row through it.
Loader {
    required property PickerRow row
}
