import QtQuick
import Korvane

// The app-language sheet, built from the settings as they were when it
// opened; it closes on every choice before the language changes.
KvSheetFrame {
    id: root

    required property SettingsPresenter presenter
    required property var options

    objectName: "languageSheet"
    title: I18n.tr("App language")

    Column {
        width: parent ? parent.width : 0
        leftPadding: 12
        rightPadding: 12
        bottomPadding: 12

        Repeater {
            model: root.options

            delegate: KvRow {
                id: row

                required property languageOption modelData

                objectName: "language-" + (row.modelData.code || "auto")
                width: parent ? parent.width - 24 : 0
                title: row.modelData.title
                subtitle: row.modelData.subtitle
                selected: row.modelData.selected
                leading: KvFlag {
                    code: row.modelData.flag
                    flagWidth: 22
                }
                action: () => {
                    const code = row.modelData.code;
                    Navigator.closeModal();
                    root.presenter.chooseLanguage(code);
                }
            }
        }
    }
}
