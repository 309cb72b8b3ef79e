import QtQuick
import Korvane

// A plan's name with its team workspace, fitted to the width it is given;
// the tooltip and the accessible name carry the full display name.
MembershipTitleText {
    id: root

    required property membershipView membership
    property kvTextStyle textStyle: KvText.bodyStrong

    name: root.membership.name
    workspace: root.membership.workspace
    font: root.textStyle.font
    color: root.textStyle.color

    Accessible.role: Accessible.StaticText
    Accessible.name: root.membership.displayName

    HoverHandler {
        id: hover
        onHoveredChanged: {
            if (hover.hovered)
                restTimer.restart();
            else {
                restTimer.stop();
                KvTooltips.hide(root);
            }
        }
    }
    Timer {
        id: restTimer
        interval: KvTheme.theme.toolTipDelay
        onTriggered: KvTooltips.show(root, root.membership.displayName)
    }
    Component.onDestruction: KvTooltips.hide(root)
}
