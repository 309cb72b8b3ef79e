pragma Singleton
import QtQuick
import Korvane

// Opens the plan switcher over a 55 % barrier: PlanSwitcher.show().
QtObject {
    readonly property Component sheet: Component {
        PlanSheet {}
    }

    function show(): int {
        return Navigator.openSheet(sheet);
    }
}
