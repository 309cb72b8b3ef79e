#pragma once
// The settings screen's state and rules: the session mode and its length,
// the connection switches, the bypass rules, the app language and the
// account. Every change copies the controller's settings as they are at that
// moment and is dropped when it would change nothing.

#include "app/data/models.h"
#include "app/ui/presenter/list_row.h"
#include "app/ui/presenter/scoped_presenter.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace korvane {

// Session lengths the editor offers, its step and its bounds, in seconds.
inline constexpr int ttlPresets[] = {60, 300, 600, 1800, 3600};
inline constexpr int ttlStep = 30;
inline constexpr int ttlMin = 30;
inline constexpr int ttlMax = 86400;

[[nodiscard]] int clampTtl(int seconds);

// The app languages in their fixed order with their own names and flags.
struct LanguageName {
    const char* code;
    const char* nativeName;
    const char* flag;
};
inline constexpr LanguageName languageNames[] = {
    {"en", "English", "us"},       {"es", "Español", "es"},
    {"zh-Hans", "简体中文", "cn"}, {"de", "Deutsch", "de"},
    {"fr", "Français", "fr"},      {"ja", "日本語", "jp"},
    {"ko", "한국어", "kr"},        {"pt-BR", "Português (Brasil)", "br"},
};
// The language's own name, "English" for a code not in the table.
[[nodiscard]] QString nativeLanguageName(const QString& code);

// The first and last four characters around "••••"; empty for no key or one
// shorter than 8.
[[nodiscard]] QString maskKey(const std::optional<QString>& key);

class TtlPreset {
    Q_GADGET
    QML_VALUE_TYPE(ttlPreset)
    Q_PROPERTY(int seconds READ seconds CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(bool selected READ selected CONSTANT)
public:
    TtlPreset() = default;
    TtlPreset(int seconds, QString label, bool selected)
        : seconds_(seconds), label_(std::move(label)), selected_(selected) {}

    [[nodiscard]] int seconds() const { return seconds_; }
    [[nodiscard]] const QString& label() const { return label_; }
    [[nodiscard]] bool selected() const { return selected_; }
    // The presets' repeater keeps its items while the presets compare equal.
    bool operator==(const TtlPreset&) const = default;

private:
    int seconds_ = 0;
    QString label_;
    bool selected_ = false;
};

// A row of the language sheet; the automatic row has an empty code and flag.
class LanguageOption {
    Q_GADGET
    QML_VALUE_TYPE(languageOption)
    Q_PROPERTY(QString code READ code CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString flag READ flag CONSTANT)
    Q_PROPERTY(bool selected READ selected CONSTANT)
public:
    LanguageOption() = default;
    LanguageOption(QString code, QString title, QString subtitle, QString flag, bool selected)
        : code_(std::move(code)),
          title_(std::move(title)),
          subtitle_(std::move(subtitle)),
          flag_(std::move(flag)),
          selected_(selected) {}

    [[nodiscard]] const QString& code() const { return code_; }
    [[nodiscard]] const QString& title() const { return title_; }
    [[nodiscard]] const QString& subtitle() const { return subtitle_; }
    [[nodiscard]] const QString& flag() const { return flag_; }
    [[nodiscard]] bool selected() const { return selected_; }

private:
    QString code_;
    QString title_;
    QString subtitle_;
    QString flag_;
    bool selected_ = false;
};

class SettingsPresenter : public korvane::ScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool sticky READ sticky NOTIFY changed)
    Q_PROPERTY(QString modeDescription READ modeDescription NOTIFY changed)
    Q_PROPERTY(int ttlSeconds READ ttlSeconds NOTIFY changed)
    Q_PROPERTY(QString ttlText READ ttlText NOTIFY changed)
    Q_PROPERTY(QList<korvane::TtlPreset> presets READ presets NOTIFY changed)
    Q_PROPERTY(bool strict READ strict NOTIFY changed)
    Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY changed)
    Q_PROPERTY(QStringList bypassRules READ bypassRules NOTIFY changed)
    // The rules as rows keyed by rule, so a chip stays while its rule does.
    Q_PROPERTY(QList<korvane::ListRow> bypassChips READ bypassChips NOTIFY changed)
    Q_PROPERTY(bool bypassInvalid READ bypassInvalid NOTIFY bypassInvalidChanged)
    Q_PROPERTY(QString languageValue READ languageValue NOTIFY changed)
    Q_PROPERTY(QString accountTitle READ accountTitle NOTIFY changed)
    Q_PROPERTY(QString maskedKey READ maskedKey NOTIFY changed)

public:
    // The system's preferred languages, most wanted first.
    using SystemLocales = std::function<QList<QLocale>()>;

    explicit SettingsPresenter(QObject* parent = nullptr);

    void setSystemLocales(SystemLocales locales) { systemLocales_ = std::move(locales); }

    [[nodiscard]] bool sticky() const { return settings_.sessionMode() == SessionMode::sticky; }
    [[nodiscard]] QString modeDescription() const;
    [[nodiscard]] int ttlSeconds() const { return settings_.ttlSeconds(); }
    [[nodiscard]] QString ttlText() const;
    [[nodiscard]] QList<TtlPreset> presets() const;
    [[nodiscard]] bool strict() const { return settings_.strict(); }
    [[nodiscard]] bool autoConnect() const { return settings_.autoConnect(); }
    [[nodiscard]] const QStringList& bypassRules() const { return settings_.bypassList(); }
    [[nodiscard]] QList<ListRow> bypassChips() const;
    [[nodiscard]] bool bypassInvalid() const { return bypassInvalid_; }
    [[nodiscard]] QString languageValue() const;
    [[nodiscard]] const QString& accountTitle() const { return accountTitle_; }
    [[nodiscard]] const QString& maskedKey() const { return maskedKey_; }

    // "sticky" or "rotating".
    Q_INVOKABLE void chooseMode(const QString& mode);
    Q_INVOKABLE void chooseTtl(int seconds);
    Q_INVOKABLE void stepTtlDown();
    Q_INVOKABLE void stepTtlUp();
    Q_INVOKABLE void setStrict(bool on);
    Q_INVOKABLE void setAutoConnect(bool on);

    // False (and the rule field marked invalid) when the text is not an
    // acceptable rule; true when the field may be cleared.
    Q_INVOKABLE bool addBypassRule(const QString& text);
    // Removes every entry equal to the rule.
    Q_INVOKABLE void removeBypassRule(const QString& rule);
    // An edit of the rule field.
    Q_INVOKABLE void clearBypassInvalid();
    Q_INVOKABLE QString removeRuleTooltip(const QString& rule) const;

    // The language sheet's rows, as they are now: "Automatic", then every
    // language in the table's order.
    Q_INVOKABLE QList<LanguageOption> languageOptions() const;
    // An empty code follows the system.
    Q_INVOKABLE void chooseLanguage(const QString& code);

    // After the user confirmed.
    Q_INVOKABLE void signOut();

    // Presets per line and the width of one for an editor this wide.
    Q_INVOKABLE static int presetsPerLine(qreal width);
    Q_INVOKABLE static qreal presetWidth(qreal width);

signals:
    void bypassInvalidChanged();
    // A bypass rule was refused: heavy impact.
    void bypassRefused();

protected:
    void rebuild() override;

private:
    void change(const ProxySettings::Changes& changes);
    void setBypassInvalid(bool invalid);

    SystemLocales systemLocales_;
    ProxySettings settings_ = ProxySettings::defaults();
    bool bypassInvalid_ = false;
    QString accountTitle_;
    QString maskedKey_;
};

} // namespace korvane
