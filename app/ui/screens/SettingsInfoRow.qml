import QtQuick
import Korvane

// A settings row that only informs: an icon, the title with "Always on", and
// the description.
Item {
    id: root

    required property string icon
    required property string title
    required property string description

    implicitHeight: Math.max(tile.height, texts.implicitHeight) + 28

    IconTile {
        id: tile

        x: 16
        y: 14
        icon: root.icon
        tone: KvTone.success
        size: 34
    }

    Column {
        id: texts

        x: tile.x + tile.width + 14
        y: 14
        width: root.width - x - 16
        spacing: 4

        Flow {
            width: parent.width
            spacing: 8

            KvLabel {
                text: root.title
                textStyle: KvText.body
            }
            KvPill {
                label: I18n.tr("Always on")
                tone: KvTone.success
                dense: true
            }
        }
        KvLabel {
            width: parent.width
            text: root.description
            textStyle: KvText.small
            wrapMode: Text.Wrap
        }
    }
}
