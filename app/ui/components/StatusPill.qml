import QtQuick
import Korvane

// statusPill: the dense, icon-less pill of a membership status.
KvPill {
    id: root

    required property int status

    readonly property var spec: KvRules.statusPill(root.status)

    label: root.spec.label
    tone: root.spec.tone
    dense: true
}
