#pragma once
// The app's translations: the current language, its catalogue, and the
// helpers that every user-visible English text passes through.

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace korvane {

// Observable current language code; notifies when a load sets another code.
class LanguageChanges final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString code READ code NOTIFY changed)
public:
    [[nodiscard]] QString code() const { return code_; }
    void set(const QString& code);
signals:
    void changed(const QString& code);

private:
    QString code_ = QStringLiteral("en");
};

// Holds the one current language for the whole app. Used from the UI thread
// only: a load replaces the catalogue that tr reads.
class I18n final {
public:
    I18n() = delete;

    // The supported codes in their fixed order, "en" first.
    [[nodiscard]] static const QStringList& supportedCodes();

    // Sets the language and its catalogue; false when there was nothing to do.
    // Without a code it picks from `preferred`, else from the system's
    // languages in order. A catalogue that cannot be read or is not a JSON
    // object of texts gives English texts under the chosen code.
    static bool load(const std::optional<QString>& code = std::nullopt,
                     const std::optional<QList<QLocale>>& preferred = std::nullopt);

    [[nodiscard]] static QString pick(const QList<QLocale>& locales);
    // The system's preferred languages, most wanted first.
    [[nodiscard]] static QList<QLocale> systemLocales();
    [[nodiscard]] static QString code();
    [[nodiscard]] static QLocale locale();
    [[nodiscard]] static LanguageChanges& changes();

    // The catalogue's entry for an English text, if any.
    [[nodiscard]] static std::optional<QString> lookup(const QString& english);

    // The folder that catalogues are read from, the bundled "i18n" assets
    // unless a test points it at a folder of its own. Takes effect at the
    // next load.
    [[nodiscard]] static QString catalogFolder();
    static void setCatalogFolder(const QString& folder);
};

// Named placeholder values for trf, filled in order.
using TrValues = std::vector<std::pair<QString, QString>>;

// Inside QObject members call these qualified (korvane::tr), or QObject::tr wins.
[[nodiscard]] QString tr(const QString& text);
[[nodiscard]] QString trf(const QString& text, const TrValues& values);
[[nodiscard]] QString trNative(const QString& message);

} // namespace korvane
