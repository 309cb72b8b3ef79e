/*
 * Holds a copy of the controller's settings for the screen to read, and turns the user's edits
 * into calls on the controller. rebuild() refills that copy together with the account title and
 * masked key, and the getters answer from these members. Edits other than the language and signing
 * out meet in change(), which works on the controller's live settings and leaves the copy alone.
 * Nothing is sent to the controller while the presenter is not attached.
 */
#include "app/ui/screens/settings_presenter.h"

#include "app/data/format.h"
#include "app/i18n/i18n.h"
#include "app/proxy/bypass.h"
#include "app/state/app_controller.h"

#include <algorithm>

namespace korvane {

namespace {

// An exact, case-sensitive match, so "DE" finds nothing. The pointer leads into the constant table
// and stays valid for the whole run.
const LanguageName* findLanguage(const QString& code) {
    const auto* found = std::find_if(std::begin(languageNames), std::end(languageNames),
                                     [&](const LanguageName& entry) { return code == QLatin1String(entry.code); });
    return found == std::end(languageNames) ? nullptr : found;
}

} // namespace

int clampTtl(int seconds) {
    return std::clamp(seconds, ttlMin, ttlMax);
}

QString nativeLanguageName(const QString& code) {
    const auto* entry = findLanguage(code);
    // The fallback is whatever stands in the table's first row, so moving English from there
    // changes it.
    return QString::fromUtf8(entry != nullptr ? entry->nativeName : languageNames[0].nativeName);
}

QString maskKey(const std::optional<QString>& key) {
    // From 8 characters on the two ends cannot overlap; a key of 7 would show its middle character
    // twice.
    if (!key || key->size() < 8) {
        return {};
    }
    return key->left(4) + QStringLiteral("••••") + key->right(4);
}

SettingsPresenter::SettingsPresenter(QObject* parent)
    : ScopedPresenter(parent), systemLocales_([] { return I18n::systemLocales(); }) {}

QString SettingsPresenter::modeDescription() const {
    return sticky()
               ? korvane::tr(QStringLiteral(
                     "Keep the same exit IP for a while. Best for logins, carts and anything with a session."))
               : korvane::tr(QStringLiteral("A fresh exit IP on every request. Best for scraping and price checks."));
}

QString SettingsPresenter::ttlText() const {
    // A plain count of seconds, neither translated nor formatted.
    return QString::number(ttlSeconds()) + QLatin1Char('s');
}

QList<TtlPreset> SettingsPresenter::presets() const {
    QList<TtlPreset> presets;
    for (const int seconds : ttlPresets) {
        presets.append(TtlPreset(seconds, formatDuration(seconds), seconds == ttlSeconds()));
    }
    return presets;
}

QString SettingsPresenter::languageValue() const {
    const auto& language = settings_.language();
    if (!language) {
        return trf(QStringLiteral("Automatic ({language})"),
                   {{QStringLiteral("language"), nativeLanguageName(I18n::code())}});
    }
    return nativeLanguageName(*language);
}

void SettingsPresenter::rebuild() {
    const AppController& c = controller();
    settings_ = c.settings();
    const auto& session = c.session();
    accountTitle_ = session ? session->user().email() : korvane::tr(QStringLiteral("API key"));
    // Only the masked form is kept in the presenter, and it becomes empty once the session is
    // gone.
    maskedKey_ = maskKey(session ? std::optional<QString>(session->apiKey()) : std::nullopt);
}

// Each caller names only the field it changes and copyWith keeps the rest. Equality is judged on
// the JSON form, so a setting that toJson leaves out would not count as a change.
void SettingsPresenter::change(const ProxySettings::Changes& changes) {
    if (!attached()) {
        return;
    }
    AppController& c = controller();
    // The controller's settings now, not the ones last shown: two quick
    // changes must not undo each other.
    const ProxySettings& current = c.settings();
    ProxySettings next = current.copyWith(changes);
    // An unchanged value would still be stored and, while connected, make
    // the controller reconnect, dropping every open connection.
    if (next.toJson() == current.toJson()) {
        return;
    }
    start(c.updateSettings(std::move(next)));
}

void SettingsPresenter::chooseMode(const QString& mode) {
    if (const auto parsed = sessionModeFromName(mode)) {
        change({.sessionMode = *parsed});
    }
}

void SettingsPresenter::chooseTtl(int seconds) {
    change({.ttlSeconds = clampTtl(seconds)});
}

// Steps from the controller's value rather than the shown one, so two quick taps at 600 reach 540.
// The check is needed here because controller() is read before change() makes its own.
void SettingsPresenter::stepTtlDown() {
    if (attached()) {
        chooseTtl(controller().settings().ttlSeconds() - ttlStep);
    }
}

void SettingsPresenter::stepTtlUp() {
    if (attached()) {
        chooseTtl(controller().settings().ttlSeconds() + ttlStep);
    }
}

void SettingsPresenter::setStrict(bool on) {
    change({.strict = on});
}

void SettingsPresenter::setAutoConnect(bool on) {
    change({.autoConnect = on});
}

// True means the text was acceptable, not that the list grew: a rule already listed gives true
// without a settings change. The comparison follows the normalising, so another spelling of the
// same host counts as a duplicate.
bool SettingsPresenter::addBypassRule(const QString& text) {
    const auto rule = normalizeBypassRule(text.toStdString());
    if (!rule) {
        setBypassInvalid(true);
        emit bypassRefused();
        return false;
    }
    setBypassInvalid(false);
    if (attached()) {
        const QString added = QString::fromStdString(*rule);
        QStringList rules = controller().settings().bypassList();
        if (!rules.contains(added)) {
            rules.append(added);
            change({.bypassList = rules});
        }
    }
    return true;
}

void SettingsPresenter::removeBypassRule(const QString& rule) {
    if (attached()) {
        QStringList rules = controller().settings().bypassList();
        rules.removeAll(rule);
        change({.bypassList = rules});
    }
}

void SettingsPresenter::clearBypassInvalid() {
    setBypassInvalid(false);
}

// Signals only when the flag flips, so a second refusal in a row is silent here; bypassRefused
// still fires for each one.
void SettingsPresenter::setBypassInvalid(bool invalid) {
    if (invalid != bypassInvalid_) {
        bypassInvalid_ = invalid;
        emit bypassInvalidChanged();
    }
}

QString SettingsPresenter::removeRuleTooltip(const QString& rule) const {
    return trf(QStringLiteral("Remove {host}"), {{QStringLiteral("host"), rule}});
}

QList<LanguageOption> SettingsPresenter::languageOptions() const {
    const auto& language = settings_.language();
    // The device's language, which may differ from the loaded one: a German device running the app
    // in French reads "Deutsch" here.
    const QString device = nativeLanguageName(I18n::pick(systemLocales_()));
    QList<LanguageOption> options;
    options.append(LanguageOption(
        {}, korvane::tr(QStringLiteral("Automatic")),
        trf(QStringLiteral("Follows your device: {language}"), {{QStringLiteral("language"), device}}), {}, !language));
    for (const auto& entry : languageNames) {
        const QString code = QString::fromLatin1(entry.code);
        // An empty choice equals no code, so only the automatic row is selected then.
        options.append(LanguageOption(code, QString::fromUtf8(entry.nativeName), {}, QString::fromLatin1(entry.flag),
                                      language == code));
    }
    return options;
}

void SettingsPresenter::chooseLanguage(const QString& code) {
    if (attached()) {
        start(controller().setLanguage(code.isEmpty() ? std::nullopt : std::optional<QString>(code)));
    }
}

void SettingsPresenter::signOut() {
    if (attached()) {
        start(controller().signOut());
    }
}

int SettingsPresenter::presetsPerLine(qreal width) {
    return width >= 280 ? 5 : 3;
}

// k items leave k - 1 gaps of 6: at 280 wide, five share 280 - 24 and get 51.2 each.
qreal SettingsPresenter::presetWidth(qreal width) {
    const int k = presetsPerLine(width);
    return (width - 6 * (k - 1)) / k;
}

QList<ListRow> SettingsPresenter::bypassChips() const {
    QList<ListRow> chips;
    for (const auto& rule : settings_.bypassList()) {
        chips.push_back({.kind = RowKind::place, .key = rule, .title = rule});
    }
    return chips;
}

} // namespace korvane
