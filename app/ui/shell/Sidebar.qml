import QtQuick
import Korvane

// The wide shell's navigation from 1024 wide: wordmark, the membership's
// mini card, the sections, and at the foot the status chip and the account.
Rectangle {
    id: root

    required property WideShellPresenter presenter

    objectName: "sidebar"
    width: 268
    color: KvPalette.sidePane

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: KvPalette.borderSubtle
    }

    Column {
        visible: root.presenter.hasMembership
        x: 16
        y: 22
        width: root.width - 32
        spacing: 14

        Wordmark {
            markHeight: 24
        }

        KvCard {
            objectName: "planMiniCard"
            width: parent.width
            padding: 14
            action: root.presenter.canSwitch ? function () {
                root.presenter.go(1);
            } : null

            Column {
                id: miniCardColumn

                width: parent.width
                spacing: 8

                Item {
                    width: parent.width
                    height: 16

                    KvLabel {
                        textStyle: KvText.label
                        text: I18n.tr("Membership").toUpperCase()
                    }

                    KvLabel {
                        objectName: "miniCardSwitch"
                        anchors.right: parent.right
                        visible: root.presenter.canSwitch
                        textStyle: KvText.small
                        color: KvPalette.accent
                        text: I18n.tr("Switch")
                    }
                }

                // Another plan slides in over the old one.
                KvSwitcher {
                    width: parent.width
                    height: implicitHeight
                    fill: true
                    axis: Qt.Horizontal
                    key: root.presenter.membership.id
                    value: root.presenter.membership
                    delegate: Flow {
                        id: titleFlow

                        required property var value

                        objectName: "miniCardTitle"

                        MembershipTitle {
                            width: Math.min(implicitWidth, titleFlow.width)
                            maxLines: 2
                            membership: titleFlow.value
                        }

                        PoolTag {
                            leftPadding: 6
                            membership: titleFlow.value
                            fontSize: 12.5
                        }
                    }
                }

                // Keyed by the membership: after a switch the bar grows from nothing.
                Repeater {
                    model: root.presenter.usageBar ? ["bar" + root.presenter.membership.id] : []

                    KvProgressBar {
                        required property string modelData

                        objectName: "miniCardBar"
                        width: miniCardColumn.width
                        barHeight: 4
                        value: root.presenter.usageShare
                    }
                }

                KvLabel {
                    width: parent.width
                    textStyle: KvText.small
                    text: root.presenter.usageText
                    elide: Text.ElideRight
                }
            }
        }

        Column {
            width: parent.width
            spacing: 4

            Repeater {
                model: root.presenter.nav
                delegate: NavItem {
                    required property navEntry modelData

                    presenter: root.presenter
                    entry: modelData
                    selected: root.presenter.section === modelData.section
                }
            }
        }
    }

    Column {
        visible: root.presenter.hasMembership
        x: 16
        width: root.width - 32
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        spacing: 14

        StatusChip {
            presenter: root.presenter
            dotOnly: false
        }

        Row {
            objectName: "accountRow"
            width: parent.width
            spacing: 10

            Rectangle {
                width: 34
                height: 34
                radius: 10
                color: KvPalette.avatarFill

                KvLabel {
                    anchors.centerIn: parent
                    textStyle: KvText.bodyStrong
                    color: KvPalette.accent
                    text: root.presenter.avatarLetter
                }
            }

            Column {
                width: parent.width - 44
                anchors.verticalCenter: parent.verticalCenter

                KvLabel {
                    visible: text.length > 0
                    width: parent.width
                    textStyle: KvText.bodyStrong.withSize(13)
                    text: root.presenter.userName
                    elide: Text.ElideRight
                }

                KvLabel {
                    width: parent.width
                    textStyle: KvText.small
                    text: root.presenter.userEmail
                    elide: Text.ElideRight
                }
            }
        }
    }
}
