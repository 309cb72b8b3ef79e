/*
 * Checks language choice, loading and the text helpers, mostly against small catalogues written to
 * a temporary folder. The fixture redirects the catalogue folder and puts it back, and a recorder
 * collects the announced codes. The language state is shared by the whole process, so tests that
 * change it return to English afterwards, in the fixture or by hand. Table-driven tests name the
 * running row with SCOPED_TRACE, so a failure shows which case broke.
 */
#include "app/i18n/i18n.h"

#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

// Readable failure output for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// The printers sit outside korvane because GoogleTest finds PrintTo by argument-dependent lookup,
// which searches the namespace of the Qt types.
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << texts.join(QStringLiteral(", ")).toStdString();
}

namespace korvane {
namespace {

// Points the catalogues at a private folder and starts and ends in English.
class I18nTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be read before the folder is replaced below, or TearDown would restore the
        // temporary one.
        saved_ = I18n::catalogFolder();
        I18n::load(QStringLiteral("en"));
        I18n::setCatalogFolder(QString::fromStdString(dir_.path().string()));
    }

    void TearDown() override {
        // Drops the test's catalogue from the shared state. If "de" stayed loaded with test texts,
        // a later load of "de" would return false and keep them.
        I18n::load(QStringLiteral("en"));
        I18n::setCatalogFolder(saved_);
    }

    // Truncating lets a test replace a catalogue it wrote earlier. The stream is a temporary, so
    // the file is flushed and closed when the statement ends, before a load reads it.
    void writeCatalog(const std::string& code, const std::string& text) const {
        std::ofstream(dir_ / (code + ".json"), std::ios::binary | std::ios::trunc) << text;
    }

    testing::TempDir dir_;
    QString saved_;
};

// The codes that I18n::changes announced while it lived.
class ChangeLog final {
public:
    ChangeLog()
        : connection_(QObject::connect(&I18n::changes(), &LanguageChanges::changed,
                                       [this](const QString& code) { codes.append(code); })) {}
    // The lambda holds a bare this pointer and the connection has no receiver object to end it, so
    // it must be cut here. The sender is a static that outlives the log.
    ~ChangeLog() { QObject::disconnect(connection_); }
    // A copy would share the connection handle, and destroying it would silence the original.
    ChangeLog(const ChangeLog&) = delete;
    ChangeLog& operator=(const ChangeLog&) = delete;

    // Declared before the connection, so the list exists by the time the slot can run.
    QStringList codes;

private:
    QMetaObject::Connection connection_;
};

QList<QLocale> locales(const QStringList& names) {
    QList<QLocale> result;
    for (const QString& name : names) {
        result.append(QLocale(name));
    }
    return result;
}

TEST(I18nPick, FirstSupportedLanguageWinsWhateverItsScriptOrCountry) {
    // The order of the system list decides. For "it-IT", "ko-KR", "fr" Italian is skipped and
    // Korean wins before French is looked at; for "en-GB", "de" English counts as a match, so
    // German is not reached.
    const struct {
        QStringList system;
        QString expected;
    } cases[] = {
        {{"de-AT", "en-US"}, "de"},
        {{"zh-Hant-TW"}, "zh-Hans"},
        {{"pt-PT"}, "pt-BR"},
        {{"it", "nl"}, "en"},
        {{}, "en"},
        {{"it-IT", "ko-KR", "fr"}, "ko"},
        {{"en-GB", "de"}, "en"},
        {{"ja-JP"}, "ja"},
        {{"es-MX"}, "es"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system.join(u',').toStdString());
        EXPECT_EQ(I18n::pick(locales(c.system)), c.expected);
    }
}

TEST(I18nLocale, EachSupportedCodeHasItsToolkitLocale) {
    const struct {
        QString code;
        QLocale::Language language;
        QLocale::Script script;
        QLocale::Territory territory;
    } cases[] = {
        {"en", QLocale::English, QLocale::AnyScript, QLocale::AnyTerritory},
        {"es", QLocale::Spanish, QLocale::AnyScript, QLocale::AnyTerritory},
        {"zh-Hans", QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::AnyTerritory},
        {"de", QLocale::German, QLocale::AnyScript, QLocale::AnyTerritory},
        {"fr", QLocale::French, QLocale::AnyScript, QLocale::AnyTerritory},
        {"ja", QLocale::Japanese, QLocale::AnyScript, QLocale::AnyTerritory},
        {"ko", QLocale::Korean, QLocale::AnyScript, QLocale::AnyTerritory},
        {"pt-BR", QLocale::Portuguese, QLocale::AnyScript, QLocale::Brazil},
    };
    // Stops the test on a mismatch, since the loop uses one index for both lists. The rows must
    // therefore keep the order of supportedCodes.
    ASSERT_EQ(I18n::supportedCodes().size(), static_cast<qsizetype>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.code.toStdString());
        EXPECT_EQ(I18n::supportedCodes().at(static_cast<qsizetype>(i)), c.code);
        I18n::load(c.code);
        const QLocale locale = I18n::locale();
        EXPECT_EQ(locale.language(), c.language);
        // AnyScript marks a row that makes no demand. QLocale fills in a concrete script for a
        // plain language, so comparing with AnyScript would fail. The territory below works the
        // same way.
        if (c.script != QLocale::AnyScript) {
            EXPECT_EQ(locale.script(), c.script);
        }
        if (c.territory != QLocale::AnyTerritory) {
            EXPECT_EQ(locale.territory(), c.territory);
        }
    }
    // There is no fixture here to restore the language for the next test.
    I18n::load(QStringLiteral("en"));
}

TEST_F(I18nTest, SecondLoadOfTheSameLanguageDoesNothing) {
    writeCatalog("fr", R"({"Connected": "Connecté"})");
    // Made after SetUp, so the fixture's own switch to English is not recorded.
    ChangeLog changed;

    EXPECT_TRUE(I18n::load(QStringLiteral("fr")));
    // The changed file is a probe: "Relu" would show up below if the second load read it again.
    writeCatalog("fr", R"({"Connected": "Relu"})");
    EXPECT_FALSE(I18n::load(QStringLiteral("fr")));

    EXPECT_EQ(tr(QStringLiteral("Connected")), QStringLiteral("Connecté"));
    EXPECT_EQ(I18n::code(), QStringLiteral("fr"));
    EXPECT_EQ(I18n::changes().code(), QStringLiteral("fr"));
    EXPECT_EQ(changed.codes, QStringList{QStringLiteral("fr")});
}

TEST_F(I18nTest, LoadingEnglishWhileEnglishDoesNothing) {
    ChangeLog changed;
    EXPECT_FALSE(I18n::load(QStringLiteral("en")));
    EXPECT_TRUE(changed.codes.isEmpty());
}

TEST_F(I18nTest, LoadWithoutCodePicksFromTheGivenLocales) {
    writeCatalog("de", R"({"Connected": "Verbunden"})");
    // "it" is unsupported and skipped, then "de-AT" gives "de" before "en-US" is tried.
    EXPECT_TRUE(I18n::load(std::nullopt, locales({"it", "de-AT", "en-US"})));
    EXPECT_EQ(I18n::code(), QStringLiteral("de"));
    EXPECT_EQ(tr(QStringLiteral("Connected")), QStringLiteral("Verbunden"));
}

TEST_F(I18nTest, LoadWithNothingGivenFollowsTheSystem) {
    // The result is not checked because it depends on the machine: on an English system there is
    // nothing to load and it is false.
    I18n::load();
    EXPECT_EQ(I18n::code(), I18n::pick(locales(QLocale::system().uiLanguages())));
    EXPECT_TRUE(I18n::supportedCodes().contains(I18n::code()));
}

TEST_F(I18nTest, AFlawedCatalogueSetsTheLanguageWithEnglishTexts) {
    // In the first row the valid "Connected" entry comes before the number and must still be
    // dropped. The second row lacks its closing brace.
    const struct {
        const char* name;
        const char* text; // nullptr: no file
    } cases[] = {
        {"one value is a number", R"({"Connected": "Verbunden", "Disconnected": 3})"},
        {"not JSON", R"({"Connected": "Verbunden")"},
        {"an array", R"(["Connected", "Verbunden"])"},
        {"a nested object", R"({"Connected": {"de": "Verbunden"}})"},
        {"missing file", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Going through English empties the state, so each row starts from the same point and
        // switches to German anew.
        I18n::load(QStringLiteral("en"));
        // Clears the previous row's file, so the last row really finds none. Removing an absent
        // file is no error.
        std::filesystem::remove(dir_ / "de.json");
        if (c.text) {
            writeCatalog("de", c.text);
        }
        EXPECT_TRUE(I18n::load(QStringLiteral("de")));
        EXPECT_EQ(I18n::code(), QStringLiteral("de"));
        EXPECT_EQ(tr(QStringLiteral("Connected")), QStringLiteral("Connected"));
        // tr alone cannot tell a missing entry from one that equals the English text; lookup can.
        EXPECT_FALSE(I18n::lookup(QStringLiteral("Connected")).has_value());
    }
}

TEST_F(I18nTest, ALanguageWhoseCatalogueFailedIsLoadedAgain) {
    writeCatalog("ja", R"({"Connected": 1})");
    ASSERT_TRUE(I18n::load(QStringLiteral("ja")));
    // Starts after the failed load, so it would catch only an announcement made by the retry.
    ChangeLog changed;

    writeCatalog("ja", R"({"Connected": "接続済み"})");
    EXPECT_TRUE(I18n::load(QStringLiteral("ja")));
    EXPECT_EQ(tr(QStringLiteral("Connected")), QStringLiteral("接続済み"));
    EXPECT_TRUE(changed.codes.isEmpty()); // the code did not change
}

TEST_F(I18nTest, TrfFillsEveryOccurrenceInTheTranslatedText) {
    writeCatalog("de", R"({"Korvane returned {status}. Try again later.": "{status}: Korvane meldete {status}.",
                           "{month} {day}, {year}": "{day}. {month} {year}",
                           "in {n} days": "in {n} Tagen"})");
    // The first two rows have no entry, yet the English text still gets its value. The date row
    // shows that the translation may reorder placeholders: "{day}. {month} {year}" becomes "7. Mär
    // 2025". The status row needs its one value in two places.
    const struct {
        QString language;
        QString text;
        TrValues values;
        QString expected;
    } cases[] = {
        {"en", "Automatic ({language})", {{"language", "Deutsch"}}, "Automatic (Deutsch)"},
        {"de", "Automatic ({language})", {{"language", "Deutsch"}}, "Automatic (Deutsch)"},
        {"de", "Korvane returned {status}. Try again later.", {{"status", "503"}}, "503: Korvane meldete 503."},
        {"de", "{month} {day}, {year}", {{"month", "Mär"}, {"day", "7"}, {"year", "2025"}}, "7. Mär 2025"},
        // A name the text lacks changes nothing; a placeholder without a value stays.
        {"de", "in {n} days", {{"count", "3"}}, "in {n} Tagen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Consecutive "de" rows load once; the later calls return false and keep the catalogue.
        I18n::load(c.language);
        EXPECT_EQ(trf(c.text, c.values), c.expected);
    }
}

TEST_F(I18nTest, TrNativeTranslatesPrefixAndReasonOneByOne) {
    writeCatalog("de", R"({
        "Could not change the system proxy (reg add: {reason}": "Systemproxy nicht geändert (reg add: {reason}",
        "ERROR: {reason}": "FEHLER: {reason}",
        "Access is denied.": "Zugriff verweigert.",
        "Could not remove proxy setting.": "Proxy-Einstellung nicht entfernt.",
        "Whole: message": "Ganze Meldung"})");
    ASSERT_TRUE(I18n::load(QStringLiteral("de")));
    // The first row takes three steps: the "reg add" prefix, then "ERROR", then "Access is
    // denied." as a whole text. An unknown reason such as "something odd)" stays English behind a
    // translated prefix. "Whole: message" has an entry of its own, which is found before any
    // split.
    const struct {
        QString message;
        QString expected;
    } cases[] = {
        {"Could not change the system proxy (reg add: ERROR: Access is denied.",
         "Systemproxy nicht geändert (reg add: FEHLER: Zugriff verweigert."},
        {"Could not change the system proxy (reg add: Access is denied.",
         "Systemproxy nicht geändert (reg add: Zugriff verweigert."},
        {"Could not change the system proxy (reg add: something odd)",
         "Systemproxy nicht geändert (reg add: something odd)"},
        // Without an entry for the prefix the message stays as it is.
        {"Could not change the system proxy (reg delete: Access is denied.",
         "Could not change the system proxy (reg delete: Access is denied."},
        {"Could not remove proxy setting.", "Proxy-Einstellung nicht entfernt."},
        {"Whole: message", "Ganze Meldung"},
        // A separator at the very start splits nothing.
        {": Access is denied.", ": Access is denied."},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(trNative(c.message), c.expected);
    }
}

TEST_F(I18nTest, TextWithoutEntryShowsInEnglish) {
    writeCatalog("es", R"({"Connected": "Conectado"})");
    ASSERT_TRUE(I18n::load(QStringLiteral("es")));
    EXPECT_EQ(tr(QStringLiteral("Connected")), QStringLiteral("Conectado"));
    EXPECT_EQ(tr(QStringLiteral("No such text anywhere")), QStringLiteral("No such text anywhere"));
    // Keys match by exact case, so "connected" misses the entry for "Connected".
    EXPECT_EQ(tr(QStringLiteral("connected")), QStringLiteral("connected"));
}

TEST(I18nBundled, ShippedCatalogueIsUsedByDefault) {
    // A leading colon marks a Qt resource path, so the catalogue comes from the bundled assets.
    // This test uses no fixture and relies on earlier ones having restored the folder.
    ASSERT_TRUE(I18n::catalogFolder().startsWith(u':'));
    ASSERT_TRUE(I18n::load(QStringLiteral("de")));
    // Asks only for a difference, so the shipped wording can change without breaking the test.
    EXPECT_NE(tr(QStringLiteral("Disconnected")), QStringLiteral("Disconnected"));
    I18n::load(QStringLiteral("en"));
    EXPECT_EQ(tr(QStringLiteral("Disconnected")), QStringLiteral("Disconnected"));
}

} // namespace
} // namespace korvane
