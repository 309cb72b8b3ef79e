#pragma once
// The sign-in form's state and rules, one for both layouts of the sign-in
// screen: the typed key, the error line, the reveal switch and the three
// phases of checking a key and signing in with it.

#include "app/ui/presenter/scoped_presenter.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

namespace korvane {

class LoginPresenter : public korvane::ScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString keyText READ keyText NOTIFY keyTextChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(bool idle READ idle NOTIFY stateChanged)
    Q_PROPERTY(bool verifying READ verifying NOTIFY stateChanged)
    Q_PROPERTY(bool verified READ verified NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(bool reveal READ reveal NOTIFY stateChanged)
    Q_PROPERTY(QString revealIcon READ revealIcon NOTIFY stateChanged)
    Q_PROPERTY(QString revealTooltip READ revealTooltip NOTIFY stateChanged)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY stateChanged)
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY windowWidthChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY windowWidthChanged)
    Q_PROPERTY(QString footer READ footer CONSTANT)

public:
    enum class Phase { idle, verifying, verified };
    Q_ENUM(Phase)

    // Plain text of the system clipboard.
    using Clipboard = std::function<QString()>;
    // Resumes after the given time.
    using Pause = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    // How long "Verified" shows before signing in.
    static constexpr std::chrono::milliseconds verifiedPause{650};
    // From this window width on, the form sits in the wide layout's card.
    static constexpr qreal wideFrom = 840;

    explicit LoginPresenter(QObject* parent = nullptr);

    void setClipboard(Clipboard clipboard) { clipboard_ = std::move(clipboard); }
    void setPause(Pause pause) { pause_ = std::move(pause); }

    [[nodiscard]] const QString& keyText() const { return keyText_; }
    [[nodiscard]] Phase phase() const { return phase_; }
    [[nodiscard]] bool idle() const { return phase_ == Phase::idle; }
    [[nodiscard]] bool verifying() const { return phase_ == Phase::verifying; }
    [[nodiscard]] bool verified() const { return phase_ == Phase::verified; }
    [[nodiscard]] const QString& error() const { return error_; }
    [[nodiscard]] bool hasError() const { return !error_.isEmpty(); }
    [[nodiscard]] bool reveal() const { return reveal_; }
    [[nodiscard]] QString revealIcon() const;
    [[nodiscard]] QString revealTooltip() const;
    [[nodiscard]] QString buttonText() const;
    [[nodiscard]] qreal windowWidth() const { return windowWidth_; }
    void setWindowWidth(qreal width);
    [[nodiscard]] bool wide() const { return windowWidth_ >= wideFrom; }
    // The product and the service's web domain, for the wide layout.
    [[nodiscard]] static QString footer();

    // The main button and Enter: check and sign in with the field's text.
    Q_INVOKABLE void submit();
    // An edit made by the user; a paste that makes a well-formed key
    // verifies it at once, typing never does.
    Q_INVOKABLE void edit(const QString& text);
    // The paste button.
    Q_INVOKABLE void paste();
    Q_INVOKABLE void toggleReveal();

    // Checks the key, verifies it with the service and signs in. Does
    // nothing unless idle; every failure returns to idle with its message.
    QCoro::Task<> verify(QString text);

signals:
    void keyTextChanged();
    void stateChanged();
    void windowWidthChanged();
    // A refused key or a failed sign-in: heavy impact and the shake.
    void failed();
    // The service accepted the key: medium impact.
    void accepted();
    // The paste button found nothing to paste.
    void focusRequested();
    // Verification starts; the keyboard focus leaves the form.
    void focusCleared();

private:
    void fail(const QString& message);
    void setPhase(Phase phase);

    Clipboard clipboard_;
    Pause pause_;
    QString keyText_;
    QString error_;
    Phase phase_ = Phase::idle;
    bool reveal_ = false;
    int lastLength_ = 0;
    qreal windowWidth_ = 0;
};

// 32 to 128 ASCII letters and digits, the form of the service's API keys.
[[nodiscard]] bool isWellFormedApiKey(const QString& key);

} // namespace korvane
