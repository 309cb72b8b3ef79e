import QtQuick
import Korvane

// The IP session card: sticky or rotating, what that means, and the
// session length while sticky.
SettingsSection {
    id: root

    required property SettingsPresenter presenter

    title: I18n.tr("IP session")

    Column {
        width: root.width
        padding: 16
        spacing: 12

        KvSegmented {
            objectName: "settingsMode"
            width: parent.width - 32
            values: ["sticky", "rotating"]
            labels: [I18n.tr("Sticky"), I18n.tr("Rotating")]
            icons: [KvIcons.clock, KvIcons.shuffle]
            value: root.presenter.sticky ? "sticky" : "rotating"
            onSelected: value => root.presenter.chooseMode(value)
        }

        KvSwitcher {
            width: parent.width - 32
            key: root.presenter.sticky
            value: root.presenter.modeDescription
            fill: true

            delegate: KvLabel {
                id: modeText

                required property var value

                objectName: "settingsModeText"
                text: modeText.value
                textStyle: KvText.bodyMuted
                wrapMode: Text.Wrap
            }
        }

        Item {
            objectName: "settingsTtlHolder"
            width: parent.width - 32
            height: root.presenter.sticky ? editor.implicitHeight : 0
            clip: true
            Behavior on height  {
                NumberAnimation {
                    duration: 380
                    easing: KvCurves.easeOut
                }
            }

            TtlEditor {
                id: editor

                width: parent.width
                presenter: root.presenter
            }
        }
    }
}
