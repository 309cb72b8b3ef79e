import QtQuick
import Korvane

// "· 00:12:34" since the connection was made, ticking once a second.
KvLabel {
    id: root

    required property date since

    readonly property UptimePresenter presenter: UptimePresenter {
        since: root.since
    }

    objectName: "uptime"
    text: root.presenter.text
    textStyle: KvText.mono.withSize(13).withColor("#5C6680")
}
