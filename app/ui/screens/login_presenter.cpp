/*
 * Takes a key from typing, the paste button or the main button and carries it through one
 * coroutine, verify(), which checks its shape, asks the service and signs in. phase_ is the lock:
 * changes to the key or the reveal switch, and new checks, are refused unless it is idle, so one
 * verification runs at a time. Success leaves the phase at verified, while a failure after the
 * request has begun goes back to idle and then reports. Without an attached controller a
 * well-formed key gets no further than the shape check.
 */
#include "app/ui/screens/login_presenter.h"

#include "app/app_config.h"
#include "app/data/api.h"
#include "app/i18n/i18n.h"
#include "app/state/app_controller.h"

#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QGuiApplication>

namespace korvane {

bool isWellFormedApiKey(const QString& key) {
    // The shape of apiKeyPattern, checked without a regular expression.
    if (key.size() < 32 || key.size() > 128) {
        return false;
    }
    // Explicit ASCII ranges, because QChar::isLetterOrNumber() would also let through letters and
    // digits of other scripts, such as é.
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    });
}

LoginPresenter::LoginPresenter(QObject* parent)
    : ScopedPresenter(parent),
      clipboard_([] {
          // The clipboard belongs to QGuiApplication, so under a plain QCoreApplication, or with
          // no application, the cast gives null and the text is empty; paste() then only asks for
          // focus.
          auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
          return app != nullptr ? QGuiApplication::clipboard()->text() : QString();
      }),
      pause_([](std::chrono::milliseconds time) { return QCoro::sleepFor(time); }) {}

QString LoginPresenter::revealIcon() const {
    return reveal_ ? QStringLiteral("eyeOff") : QStringLiteral("eye");
}

QString LoginPresenter::revealTooltip() const {
    return reveal_ ? korvane::tr(QStringLiteral("Hide key")) : korvane::tr(QStringLiteral("Show key"));
}

QString LoginPresenter::buttonText() const {
    switch (phase_) {
    case Phase::idle:
        return korvane::tr(QStringLiteral("Continue"));
    case Phase::verifying:
        return korvane::tr(QStringLiteral("Verifying key"));
    case Phase::verified:
        return korvane::tr(QStringLiteral("Verified"));
    }
    return {};
}

QString LoginPresenter::footer() {
    return QStringLiteral("Korvane · ") +
           QString::fromUtf8(config::webDomain.data(), static_cast<qsizetype>(config::webDomain.size()));
}

void LoginPresenter::setWindowWidth(qreal width) {
    if (width == windowWidth_) {
        return;
    }
    windowWidth_ = width;
    emit windowWidthChanged();
}

void LoginPresenter::submit() {
    start(verify(keyText_));
}

void LoginPresenter::edit(const QString& text) {
    if (!idle()) {
        return;
    }
    if (text != keyText_) {
        keyText_ = text;
        emit keyTextChanged();
    }
    if (hasError()) {
        error_.clear();
        emit stateChanged();
    }
    // The untrimmed length: a key pasted with a line break still counts whole.
    const int length = static_cast<int>(text.size());
    // Growth since the last edit tells a paste from typing: 5 characters followed by a pasted 40
    // give 45 - 5 = 40, while a typed character adds 1. Growth of exactly 20 does not count.
    if (length >= 32 && length - lastLength_ > 20 && isWellFormedApiKey(text.trimmed())) {
        start(verify(text));
    }
    lastLength_ = length;
}

void LoginPresenter::paste() {
    if (!idle()) {
        return;
    }
    const QString text = clipboard_ ? clipboard_().trimmed() : QString();
    if (text.isEmpty()) {
        emit focusRequested();
        return;
    }
    // Not a user edit: no automatic check, and the last edit's length stays.
    if (text != keyText_) {
        keyText_ = text;
        emit keyTextChanged();
    }
    start(verify(text));
}

void LoginPresenter::toggleReveal() {
    if (!idle()) {
        return;
    }
    reveal_ = !reveal_;
    emit stateChanged();
}

void LoginPresenter::fail(const QString& message) {
    error_ = message;
    emit stateChanged();
    emit failed();
}

void LoginPresenter::setPhase(Phase phase) {
    phase_ = phase;
    emit stateChanged();
}

// The text is taken by value so that the coroutine frame owns it across suspensions; a reference
// to keyText_, which submit() passes, could go away meanwhile.
QCoro::Task<> LoginPresenter::verify(QString text) {
    if (!idle()) {
        co_return;
    }
    const QString key = text.trimmed();
    if (key.isEmpty()) {
        fail(korvane::tr(QStringLiteral("Paste your API key to continue.")));
        co_return;
    }
    if (!isWellFormedApiKey(key)) {
        fail(korvane::tr(
            QStringLiteral("That doesn't look like a Korvane API key. Copy it again from your dashboard.")));
        co_return;
    }
    if (!attached()) {
        co_return;
    }
    AppController* const controller = &this->controller();
    // The presenter or the controller can be destroyed while the coroutine waits, so both are
    // watched and checked again before either is used.
    const QPointer<LoginPresenter> self(this);
    emit focusCleared();
    // No signal of its own: the stateChanged from setPhase() also covers the cleared error.
    error_.clear();
    setPhase(Phase::verifying);

    QString message;
    try {
        const QPointer<AppController> owner(controller);
        Session session = co_await controller->api().verifyApiKey(key);
        if (!self || !owner) {
            co_return;
        }
        emit accepted();
        setPhase(Phase::verified);
        co_await pause_(verifiedPause);
        if (!self || !owner) {
            co_return;
        }
        // A throw from here still reaches the handlers below, which take the form from verified
        // back to idle.
        co_await controller->signIn(std::move(session));
        co_return;
    } catch (const ApiException& e) {
        message = e.code() == ApiErrorCode::unauthorized
                      ? korvane::tr(QStringLiteral("This API key is not valid. It may have been regenerated. Copy "
                                                   "the current one from your dashboard."))
                      : e.message();
    } catch (const StateError& e) {
        message = e.message();
    } catch (...) {
        // A user record of the wrong shape, a session that could not be
        // stored: the form must not stay stuck outside idle.
        message = korvane::tr(QStringLiteral("Unexpected response from Korvane."));
    }
    if (!self) {
        co_return;
    }
    // Idle comes first, so whoever handles failed() finds a form that accepts input again.
    setPhase(Phase::idle);
    fail(message);
}

} // namespace korvane
