import QtQuick
import Korvane

// The form's main button through its three phases: "Continue" with an
// arrow, "Verifying key" with a spinner, then a green "Verified" with a check
// that pops in; each phase's content slides in vertically over the last.
KvButton {
    id: root

    required property LoginPresenter presenter

    objectName: "loginContinue"
    large: true
    expand: true
    variant: root.presenter.verified ? KvButtonVariant.success : KvButtonVariant.primary
    text: root.presenter.buttonText
    action: root.presenter.idle ? () => root.presenter.submit() : null
    face: KvSwitcher {
        key: root.presenter.phase
        value: ({
                "idle": root.presenter.idle,
                "verifying": root.presenter.verifying,
                "verified": root.presenter.verified,
                "text": root.presenter.buttonText
            })
        duration: 220
        axis: Qt.Vertical

        delegate: Row {
            id: phase

            required property var value

            objectName: "loginPhase"
            spacing: 8

            PopIn {
                objectName: "loginVerifiedCheck"
                anchors.verticalCenter: parent.verticalCenter
                visible: phase.value.verified

                KvIcon {
                    icon: KvIcons.check
                    size: 18
                    color: root.look.foreground
                }
            }
            KvLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: phase.value.text
                textStyle: root.labelStyle
                color: root.look.foreground
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            KvIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: phase.value.idle
                icon: KvIcons.arrowRight
                size: 18
                color: root.look.foreground
            }
            KvSpinner {
                objectName: "loginSpinner"
                anchors.verticalCenter: parent.verticalCenter
                visible: phase.value.verifying
            }
        }
    }
}
