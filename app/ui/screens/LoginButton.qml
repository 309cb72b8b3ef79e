import QtQuick
import Korvane

// The form's main button through its three phases: "Continue" with an
// arrow, "Verifying key" with a spinner, then a green "Verified" with a check.
KvButton {
    id: root

    required property LoginPresenter presenter

    objectName: "loginContinue"
    large: true
    expand: true
    variant: root.presenter.verified ? KvButtonVariant.success : KvButtonVariant.primary
    text: root.presenter.buttonText
    icon: root.presenter.verified ? "check" : ""
    trailingIcon: root.presenter.idle ? "arrowRight" : ""
    action: root.presenter.idle ? () => root.presenter.submit() : null
}
