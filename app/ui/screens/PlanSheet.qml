import QtQuick
import Korvane

// The plan switcher's sheet: the groups with the active plan marked; it
// closes once a selection has taken effect.
KvSheetFrame {
    id: root

    objectName: "planSheet"
    title: I18n.tr("Switch plan")

    Column {
        width: parent ? parent.width : 0
        leftPadding: 20
        rightPadding: 20
        bottomPadding: 12

        PlanGroups {
            width: parent.width - 40
            presenter: PlansPresenter {
                app: AppScope
                highlightActive: true
                onChosen: Navigator.closeModal()
            }
        }
    }
}
