import QtQuick
import Korvane

// statusPill: the dense, icon-less pill of a membership status.
KvPill {
    id: root

    required property int status

    readonly property var look: KvRules.statusPill(root.status)

    label: root.look.label
    tone: root.look.tone
    dense: true
}
