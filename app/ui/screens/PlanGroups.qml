import QtQuick
import Korvane

// The groups of membership cards: a heading per workspace when there are
// workspace groups, the active, inactive and expired plans of each.
Column {
    id: root

    required property PlansPresenter presenter

    objectName: "planGroups"
    spacing: root.presenter.grouped ? 28 : 0

    Repeater {
        model: root.presenter.groups

        delegate: Column {
            id: group

            required property planGroupView modelData

            objectName: "workspace-" + group.modelData.id
            // A Repeater's items are children of its parent, this column.
            width: parent ? parent.width : 0
            spacing: 0
            bottomPadding: 16

            Row {
                visible: group.modelData.showHeading
                bottomPadding: 14
                spacing: 8
                Accessible.role: Accessible.Heading
                Accessible.name: group.modelData.name

                // Centred on the name: the row's height includes its padding.
                KvIcon {
                    anchors.verticalCenter: heading.verticalCenter
                    icon: KvIcons.layers
                    size: 16
                    color: KvPalette.mutedText
                    strokeWidth: 1.8
                }
                KvLabel {
                    id: heading

                    text: group.modelData.name
                    textStyle: KvText.bodyStrong
                }
            }

            KvCard {
                visible: group.modelData.workspaceNote
                width: parent.width

                KvLabel {
                    width: parent.width
                    text: I18n.tr("No active Residential or ISP plans in this workspace.")
                    textStyle: KvText.bodyMuted
                    wrapMode: Text.Wrap
                }
            }

            EmptyState {
                visible: group.modelData.emptyState
                width: parent.width
                icon: "layers"
                title: I18n.tr("No active memberships")
                message: I18n.tr("Get a Residential or ISP plan on Korvane and it will show up here instantly.")
                action: KvButton {
                    text: I18n.tr("View plans")
                    small: true
                    action: () => Links.openExternal(root, Links.webPage("/order/residential-proxies"))
                }
            }

            // Loaded only when shown: a hidden count text loops on its height.
            Loader {
                active: group.modelData.usable.length > 0
                width: parent.width
                sourceComponent: SectionLabel {
                    text: I18n.tr("Active")
                    trailing: CountText {
                        count: group.modelData.usable.length
                    }
                }
            }
            PlanCards {
                width: parent.width
                presenter: root.presenter
                cards: group.modelData.usable
            }

            SectionLabel {
                visible: group.modelData.suspended.length > 0
                width: parent.width
                text: I18n.tr("Inactive")
            }
            PlanCards {
                width: parent.width
                presenter: root.presenter
                cards: group.modelData.suspended
            }

            Loader {
                active: group.modelData.expired.length > 0
                width: parent.width
                sourceComponent: ExpiredPlans {
                    objectName: "expired-" + group.modelData.id
                    presenter: root.presenter
                    groupId: group.modelData.id
                    cards: group.modelData.expired
                    expanded: group.modelData.expiredOpen
                }
            }
        }
    }
}
