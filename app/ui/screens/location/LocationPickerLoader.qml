import QtQuick
import Korvane

// Holds the location screen's picker with what the screen hands it, which the
// picker reads through its loader: Qt 6.4's qmllint cannot follow an id into
// a nested component.
Loader {
    property string membershipId
    property var back: null
    property var done: null
    property bool embedded: false
}
