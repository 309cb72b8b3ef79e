import QtQuick
import Korvane

// The wide shell's navigation below 1024 wide: the glyph, the sections as
// icons with short labels, and the status dot at the foot.
Rectangle {
    id: root

    required property WideShellPresenter presenter

    objectName: "rail"
    width: 88
    color: KvPalette.sidePane

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: KvPalette.borderSubtle
    }

    Column {
        y: 22
        width: root.width
        spacing: 18

        Glyph {
            anchors.horizontalCenter: parent.horizontalCenter
            markHeight: 30
        }

        Repeater {
            model: root.presenter.nav
            delegate: Pressable {
                id: entry

                required property navEntry modelData
                readonly property bool selected: root.presenter.section === entry.modelData.section

                objectName: "rail_" + entry.modelData.section
                semanticLabel: entry.modelData.label
                anchors.horizontalCenter: parent.horizontalCenter
                width: 80
                height: 56
                pressedScale: 0.94
                action: function () {
                    root.presenter.go(entry.modelData.section);
                }

                Item {
                    width: entry.width
                    height: entry.height

                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: entry.selected ? 56 : 44
                        height: 34
                        radius: 17
                        color: entry.selected ? KvPalette.navSelectedFill : "transparent"
                        border.width: entry.selected ? 1 : 0
                        border.color: KvPalette.navSelectedBorder
                        Behavior on width  {
                            NumberAnimation {
                                duration: 240
                                easing: KvCurves.emphasized
                            }
                        }
                        Behavior on color  {
                            ColorAnimation {
                                duration: 240
                                easing: KvCurves.emphasized
                            }
                        }

                        KvIcon {
                            anchors.centerIn: parent
                            icon: entry.modelData.icon
                            size: 18
                            color: entry.selected ? KvPalette.accent : KvPalette.mutedText
                        }
                    }

                    KvLabel {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        textStyle: KvText.small.withSize(11.5).withWeight(Font.Medium)
                        color: entry.selected ? KvPalette.text : KvPalette.mutedText
                        text: entry.modelData.label
                    }
                }
            }
        }
    }

    StatusChip {
        presenter: root.presenter
        dotOnly: true
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 22
    }
}
