import QtQuick
import Korvane

// The root view's tree, built once (RootView: background, navigator with the
// screen gate, snack bars, sheets and dialogs, tooltips, update overlay).
RootView {
    anchors.fill: parent
}
