/*
 * Translates English texts through one process-wide state: a language code and a hash from English
 * text to its translation. A load chooses a code, reads that language's JSON file, swaps both into
 * the state and then tells listeners; the text helpers look into the hash at call time. English
 * has no file: its hash is empty, so a lookup misses and the text comes back as it went in. The
 * state has no lock, so loads and lookups belong on one thread.
 */
#include "app/i18n/i18n.h"

#include "app/assets/assets.h"
#include "app/base/json.h"

#include <QHash>

namespace korvane {
namespace {

using Catalog = QHash<QString, QString>;

struct CatalogState {
    QString code = QStringLiteral("en");
    Catalog catalog;
    QString folder = assetPath(QStringLiteral("i18n"));
};

// Built on first use, so assetPath runs then and not during static initialisation.
CatalogState& state() {
    static CatalogState instance;
    return instance;
}

// Any flaw gives the empty catalogue: the app then shows English.
Catalog readCatalog(const QString& folder, const QString& code) {
    const auto bytes = readFileBytes(folder + QLatin1Char('/') + code + QStringLiteral(".json"));
    if (!bytes) {
        return {};
    }
    const Json doc = parseJson(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
    if (doc.is_discarded() || !doc.is_object()) {
        return {};
    }
    Catalog catalog;
    catalog.reserve(static_cast<qsizetype>(doc.size()));
    for (const auto& [key, value] : doc.items()) {
        // One value that is not a string drops the entries read before it too, so a language is
        // never half loaded.
        if (!value.is_string()) {
            return {};
        }
        catalog.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
    }
    return catalog;
}

} // namespace

void LanguageChanges::set(const QString& code) {
    if (code == code_) {
        return;
    }
    // Stored before the signal, so that a slot reading code() already sees the new value.
    code_ = code;
    emit changed(code_);
}

const QStringList& I18n::supportedCodes() {
    static const QStringList codes{
        QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("zh-Hans"), QStringLiteral("de"),
        QStringLiteral("fr"), QStringLiteral("ja"), QStringLiteral("ko"),      QStringLiteral("pt-BR"),
    };
    return codes;
}

bool I18n::load(const std::optional<QString>& code, const std::optional<QList<QLocale>>& preferred) {
    const QString wanted = code ? *code : pick(preferred ? *preferred : systemLocales());
    CatalogState& s = state();
    // A language whose catalogue failed to load is tried again.
    if (wanted == s.code && (wanted == QStringLiteral("en") || !s.catalog.isEmpty())) {
        return false;
    }
    Catalog catalog = wanted == QStringLiteral("en") ? Catalog{} : readCatalog(s.folder, wanted);
    // Code and catalogue are both in place before set, because directly connected slots run inside
    // it and read them. On a retry of the same code set stays silent, though the texts may have
    // changed.
    s.code = wanted;
    s.catalog = std::move(catalog);
    changes().set(wanted);
    return true;
}

QString I18n::pick(const QList<QLocale>& locales) {
    for (const QLocale& locale : locales) {
        // Script and country are dropped here: "zh-Hant-TW" gives "zh" and "de-AT" gives "de".
        const QString language = QLocale::languageToCode(locale.language());
        if (language == QStringLiteral("zh")) {
            return QStringLiteral("zh-Hans");
        }
        if (language == QStringLiteral("pt")) {
            return QStringLiteral("pt-BR");
        }
        if (supportedCodes().contains(language)) {
            return language;
        }
    }
    return QStringLiteral("en");
}

QList<QLocale> I18n::systemLocales() {
    QList<QLocale> locales;
    const QStringList names = QLocale::system().uiLanguages();
    for (const QString& name : names) {
        locales.append(QLocale(name));
    }
    return locales;
}

QString I18n::code() {
    return state().code;
}

QLocale I18n::locale() {
    const QString& c = state().code;
    if (c == QStringLiteral("zh-Hans")) {
        return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::AnyTerritory);
    }
    if (c == QStringLiteral("pt-BR")) {
        return QLocale(QLocale::Portuguese, QLocale::Brazil);
    }
    return QLocale(QLocale::codeToLanguage(c));
}

LanguageChanges& I18n::changes() {
    static LanguageChanges instance;
    return instance;
}

std::optional<QString> I18n::lookup(const QString& english) {
    const Catalog& catalog = state().catalog;
    const auto it = catalog.constFind(english);
    if (it == catalog.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

QString I18n::catalogFolder() {
    return state().folder;
}

void I18n::setCatalogFolder(const QString& folder) {
    // The texts in use stay as they are. Loading the current code again returns early if its
    // catalogue has entries, so the new folder is then not read.
    state().folder = folder;
}

QString tr(const QString& text) {
    return I18n::lookup(text).value_or(text);
}

QString trf(const QString& text, const TrValues& values) {
    QString result = tr(text);
    for (const auto& [name, value] : values) {
        result.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    }
    return result;
}

// Tries the whole message first, then splits at the first ": " and translates the rest by
// recursion. "ERROR: Access is denied." has its colon at 5, so the pattern is "ERROR: {reason}"
// and the reason starts at 7. Each rest is shorter, so the recursion ends.
QString trNative(const QString& message) {
    if (I18n::lookup(message)) {
        return tr(message);
    }
    const qsizetype colon = message.indexOf(QStringLiteral(": "));
    if (colon > 0) {
        const QString pattern = message.left(colon) + QStringLiteral(": {reason}");
        if (I18n::lookup(pattern)) {
            return trf(pattern, {{QStringLiteral("reason"), trNative(message.mid(colon + 2))}});
        }
    }
    return tr(message);
}

} // namespace korvane
