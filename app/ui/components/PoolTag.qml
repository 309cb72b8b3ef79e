import QtQuick
import Korvane

// "·  Full Geo" after a residential plan's name; nothing for other plans.
KvLabel {
    id: root

    required property membershipView membership
    property real fontSize: 13

    visible: root.membership.poolLabel !== ""
    textFormat: Text.StyledText
    // The pool names are fixed product names, never markup.
    text: "<font color=\"" + KvPalette.faintText + "\">\u00B7&nbsp;&nbsp;</font>" + root.membership.poolLabel
    textStyle: KvText.body.withSize(root.fontSize).withWeight(400).withColor(KvPalette.mutedText)
    maximumLineCount: 1
}
