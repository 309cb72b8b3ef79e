pragma Singleton
import QtQml
import Korvane

// tr and trf for views: I18n.tr("Connected"), I18n.trf("Couldn't open {url}", { url: u }).
QtObject {
    function tr(text: string): string {
        return Translations.translate(text, Translations.language);
    }

    function trf(text: string, values: var): string {
        return Translations.translateFormat(text, values, Translations.language);
    }
}
