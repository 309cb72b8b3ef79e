/*
 * Forwards QML's text lookups to the i18n functions and passes their language change on as its own
 * signal, which makes the bindings that read the language run again.
 */
#include "app/ui/translations.h"

#include "app/i18n/i18n.h"

namespace korvane {

Translations::Translations(QObject* parent) : QObject(parent) {
    connect(&I18n::changes(), &LanguageChanges::changed, this, &Translations::languageChanged);
}

QString Translations::language() {
    return I18n::code();
}

QStringList Translations::supportedLanguages() {
    return I18n::supportedCodes();
}

QString Translations::translate(const QString& text, const QString& /*language*/) {
    return korvane::tr(text);
}

QString Translations::translateFormat(const QString& text, const QVariantMap& values, const QString& /*language*/) {
    // The map iterates in key order, and a value that toString can't convert becomes an empty
    // text.
    TrValues pairs;
    pairs.reserve(static_cast<std::size_t>(values.size()));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        pairs.emplace_back(it.key(), it.value().toString());
    }
    return korvane::trf(text, pairs);
}

} // namespace korvane
