/*
 * Carries the update host's state to the QML views and decides whether a back gesture closes the
 * update dialog or goes back. Signals from the host and its control meet in UpdateScope::updated,
 * on which an attached presenter rebuilds its values and then emits changed. Requests run the
 * other way, from presenter through scope to host. BackHandler filters its window's events and
 * asks UpdateBackGuard before it emits back().
 */
#include "app/ui/update/update_scope.h"

#include "app/i18n/i18n.h"
#include "app/ui/presenter/per_engine.h"
#include "app/ui/presenter/scoped_presenter.h"

#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QQuickWindow>

namespace korvane {

UpdateScope::UpdateScope(UpdateHostState& host, QObject* parent) : QObject(parent), host_(&host) {
    QObject::connect(&host, &UpdateHostState::changed, this, &UpdateScope::hostChanged);
    control_ = host.control();
    if (control_) {
        QObject::connect(control_, &UpdateControl::changed, this, &UpdateScope::updated);
    }
    // These copies are the baseline against which hostChanged() later decides whether to emit
    // changed().
    unavailable_ = host.unavailableMessage();
    blocking_ = blocking();
}

UpdateScope::UpdateScope(QObject* parent) : QObject(parent) {}

void UpdateScope::provide(QQmlEngine& engine, UpdateScope& scope) {
    PerEngine<UpdateScope>::provide(engine, scope);
}

UpdateScope* UpdateScope::create(QQmlEngine* engine, QJSEngine*) {
    if (UpdateScope* const provided = PerEngine<UpdateScope>::find(engine)) {
        return PerEngine<UpdateScope>::asSingleton(provided);
    }
    // The fallback is a child of the engine and is deleted with it. Its host is null, so
    // blocking() is false and show() and close() do nothing.
    return PerEngine<UpdateScope>::asSingleton(new UpdateScope(engine));
}

void UpdateScope::hostChanged() {
    UpdateControl* const control = this->control();
    // Compared before the stored copies are overwritten below. Opening the dialog turns blocking
    // from false to true and emits both signals; a host change that leaves these three values
    // alone emits just updated().
    const bool differs = control != control_ || unavailableMessage() != unavailable_ || blocking() != blocking_;
    if (control != control_) {
        if (control_) {
            // Otherwise a replaced control that lives on would keep triggering updated().
            QObject::disconnect(control_, nullptr, this, nullptr);
        }
        control_ = control;
        if (control_) {
            QObject::connect(control_, &UpdateControl::changed, this, &UpdateScope::updated);
        }
    }
    unavailable_ = unavailableMessage();
    blocking_ = blocking();
    if (differs) {
        emit changed();
    }
    emit updated();
}

UpdateScopedPresenter::UpdateScopedPresenter(QObject* parent) : QObject(parent) {}

void UpdateScopedPresenter::attach(UpdateScope* scope) {
    if (scope_) {
        // Dropping the old connection first means that attaching the same scope twice does not
        // lead to two rebuilds per signal.
        QObject::disconnect(scope_, nullptr, this, nullptr);
    }
    scope_ = scope;
    if (scope_) {
        QObject::connect(scope_, &UpdateScope::updated, this, &UpdateScopedPresenter::refresh);
    }
    refresh();
}

// QML calls this once the object's initial properties are set, so `updates` has its value by now.
void UpdateScopedPresenter::componentComplete() {
    attach(updates_);
}

namespace {

Q_LOGGING_CATEGORY(lcUpdateViews, "korvane.update.views")

} // namespace

void UpdateScopedPresenter::start(QCoro::Task<> task) {
    runUnawaited(std::move(task), lcUpdateViews);
}

void UpdateScopedPresenter::refresh() {
    // Has to precede the signal, because bindings read the values again as soon as changed() is
    // emitted.
    rebuild();
    emit changed();
}

bool UpdateBackGuard::allows(UpdateScope* scope) {
    if (scope == nullptr || !scope->blocking()) {
        return true;
    }
    scope->close();
    return false;
}

BackHandler::BackHandler(QQuickItem* parent) : QQuickItem(parent) {}

BackHandler::~BackHandler() {
    // The pointer is null if the window was destroyed first.
    if (window_) {
        window_->removeEventFilter(this);
    }
}

bool BackHandler::goBack() {
    if (!UpdateBackGuard::allows(updates_)) {
        return false;
    }
    emit back();
    return true;
}

bool BackHandler::isBackGesture(const QEvent& event) {
    if (event.type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(event);
        // Arrow keys can carry the keypad flag, on macOS for instance, and would then fail the
        // exact comparisons below.
        const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
        return (key.key() == Qt::Key_Escape && modifiers == Qt::NoModifier) ||
               (key.key() == Qt::Key_Left && modifiers == Qt::AltModifier) || key.key() == Qt::Key_Back;
    }
    if (event.type() == QEvent::MouseButtonPress) {
        return static_cast<const QMouseEvent&>(event).button() == Qt::BackButton;
    }
    return false;
}

void BackHandler::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemSceneChange) {
        if (window_) {
            window_->removeEventFilter(this);
        }
        // Null when the item leaves its window; the filter is then on no window.
        window_ = data.window;
        if (window_) {
            window_->installEventFilter(this);
        }
    }
    QQuickItem::itemChange(change, data);
}

bool BackHandler::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && isBackGesture(*event)) {
        goBack();
        // Swallowed even when the guard refused, so Escape does not also reach the focused item.
        return true;
    }
    return QQuickItem::eventFilter(watched, event);
}

QString UpdateOverlayPresenter::barrierLabel() const {
    return required_ ? QString() : korvane::tr(QStringLiteral("Close app updates"));
}

QString UpdateOverlayPresenter::dialogLabel() const {
    return required_ ? korvane::tr(QStringLiteral("Update required")) : korvane::tr(QStringLiteral("App updates"));
}

void UpdateOverlayPresenter::close() {
    if (UpdateScope* const s = scope()) {
        s->close();
    }
}

void UpdateOverlayPresenter::setCovered(bool covered) {
    if (UpdateScope* const s = scope()) {
        s->setHomeOnTop(!covered);
    }
}

void UpdateOverlayPresenter::rebuild() {
    UpdateScope* const s = scope();
    required_ = s != nullptr && s->required();
    shown_ = s != nullptr && s->blocking();
    const UpdateControl* const c = control();
    // An open dialog without a control can be dismissed; a required update, or one in
    // preparingInstall, cannot.
    dismissible_ = shown_ && !required_ && (c == nullptr || c->phase() != UpdatePhase::preparingInstall);
}

} // namespace korvane
