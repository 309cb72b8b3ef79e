import QtQuick
import Korvane

// "· 00:12:34" since the connection was made, ticking once a second while
// the window is shown.
KvLabel {
    id: root

    required property date since

    readonly property UptimePresenter presenter: UptimePresenter {
        since: root.since
        ticking: root.Window.visibility !== Window.Hidden && root.Window.visibility !== Window.Minimized
    }

    objectName: "uptime"
    text: root.presenter.text
    textStyle: KvText.mono.withSize(13).withColor(KvPalette.faintText)
}
