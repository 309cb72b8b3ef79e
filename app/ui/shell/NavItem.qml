import QtQuick
import Korvane

// One entry of the sidebar's navigation: icon and label, tinted when selected.
Pressable {
    id: root

    required property WideShellPresenter presenter
    required property navEntry entry
    property bool selected: false

    objectName: "nav_" + root.entry.section
    semanticLabel: root.entry.label
    width: parent.width
    height: 44
    pressedScale: 0.98
    borderRadius: 12
    hoverColor: root.selected ? "transparent" : KvPalette.hover
    action: function () {
        root.presenter.go(root.entry.section);
    }

    Rectangle {
        width: root.width
        height: root.height
        radius: 12
        color: root.selected ? KvPalette.navSelectedFill : "transparent"
        border.width: root.selected ? 1 : 0
        border.color: KvPalette.navSelectedBorder
        Behavior on color  {
            ColorAnimation {
                duration: 220
            }
        }

        Row {
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12

            KvIcon {
                anchors.verticalCenter: parent.verticalCenter
                icon: root.entry.icon
                size: 18
                color: root.selected ? KvPalette.accent : KvPalette.mutedText
            }

            KvLabel {
                anchors.verticalCenter: parent.verticalCenter
                textStyle: KvText.bodyStrong.withSize(14)
                color: root.selected ? KvPalette.text : KvPalette.secondaryText
                text: root.entry.label
            }
        }
    }
}
