#pragma once
// The update scope: hands the update host's coordinator, its show and close
// actions, whether the dialog blocks and why updates are unavailable down to
// the views. It is QML's UpdateScope singleton: the composition root
// provides one per QML engine, and the update presenters and the back
// handler take it as their required `updates` property. An engine given
// none has a scope without a host, and its views offer no updates.
// Beside it: the back guard, the one back handler of the window and the
// update overlay's presenter.

#include "app/update/update_host_state.h"

#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QQmlEngine;

namespace korvane {

class UpdateScope final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit UpdateScope(UpdateHostState& host, QObject* parent = nullptr);

    // Views later built by `engine` get `scope`; it must outlive them.
    static void provide(QQmlEngine& engine, UpdateScope& scope);
    // QML's factory: the engine's scope, else one without a host that the
    // engine keeps.
    [[nodiscard]] static UpdateScope* create(QQmlEngine* engine, QJSEngine*);

    // None once the host has gone.
    [[nodiscard]] UpdateHostState* host() const { return host_.data(); }
    [[nodiscard]] UpdateControl* control() const {
        UpdateHostState* const h = host();
        return h != nullptr ? h->control() : nullptr;
    }
    [[nodiscard]] std::optional<QString> unavailableMessage() const {
        UpdateHostState* const h = host();
        return h != nullptr ? h->unavailableMessage() : std::nullopt;
    }
    // The dialog is open or an update is required.
    [[nodiscard]] bool blocking() const {
        UpdateHostState* const h = host();
        return h != nullptr && (h->dialogOpen() || h->required());
    }
    [[nodiscard]] bool required() const {
        UpdateHostState* const h = host();
        return h != nullptr && h->required();
    }

    void show() {
        if (UpdateHostState* const h = host()) {
            h->show();
        }
    }
    void close() {
        if (UpdateHostState* const h = host()) {
            h->close();
        }
    }
    void setHomeOnTop(bool onTop) {
        if (UpdateHostState* const h = host()) {
            h->setHomeOnTop(onTop);
        }
    }

signals:
    // The coordinator, the unavailable message or blocking differ from before.
    void changed();
    // Anything the update views show may have changed.
    void updated();

private:
    explicit UpdateScope(QObject* parent);
    void hostChanged();

    const QPointer<UpdateHostState> host_;
    QPointer<UpdateControl> control_;
    std::optional<QString> unavailable_;
    bool blocking_ = false;
};

// Base of the update views' presenters, in the shape of ScopedPresenter over
// the update scope: once QML has set its required `updates` scope (or an
// owner attaches one) it re-reads on every change of host or coordinator.
class UpdateScopedPresenter : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_PROPERTY(korvane::UpdateScope* updates READ updates WRITE setUpdates REQUIRED FINAL)
    Q_PROPERTY(bool present READ present NOTIFY changed)
public:
    explicit UpdateScopedPresenter(QObject* parent = nullptr);

    [[nodiscard]] UpdateScope* updates() const { return updates_.data(); }
    // Before componentComplete(); later changes are not followed.
    void setUpdates(UpdateScope* scope) { updates_ = scope; }

    void classBegin() override {}
    // Attaches to the `updates` scope.
    void componentComplete() override;
    // Follows this scope from now on and rebuilds; for owners that are not
    // built by QML, and for tests.
    void attach(UpdateScope* scope);
    // None until attached, or once the scope is gone.
    [[nodiscard]] UpdateScope* scope() const { return scope_.data(); }
    // There is an update host to show.
    [[nodiscard]] bool present() const { return scope_ != nullptr && scope_->host() != nullptr; }

signals:
    void changed();

protected:
    [[nodiscard]] UpdateControl* control() const {
        UpdateScope* const s = scope();
        return s != nullptr ? s->control() : nullptr;
    }
    // Re-reads the scope and recomputes every exposed value; without a scope
    // too, since the views then show that there are no updates.
    virtual void rebuild() {}
    // Rebuilds and tells the view.
    void refresh();

    // Runs a coordinator operation that nobody awaits: its failures become
    // the coordinator's phase and message, nothing is left to show here.
    static void start(QCoro::Task<> task);

private:
    QPointer<UpdateScope> updates_;
    QPointer<UpdateScope> scope_;
};

// Allows back navigation only while the scope does not block; a blocked
// attempt is the dialog's close action. Without a scope back is allowed.
class UpdateBackGuard : public korvane::UpdateScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool blocking READ blocking NOTIFY changed)
public:
    using UpdateScopedPresenter::UpdateScopedPresenter;

    [[nodiscard]] bool blocking() const {
        UpdateScope* const s = scope();
        return s != nullptr && s->blocking();
    }
    Q_INVOKABLE bool allowBack() { return allows(scope()); }

    // False, after closing the dialog, while `scope` blocks.
    [[nodiscard]] static bool allows(UpdateScope* scope);
};

// The window's one back handler: Escape, the mouse's back button and
// Alt+Left ask the back guard, then go back. Place it once, at the root.
class BackHandler : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(korvane::UpdateScope* updates READ updates WRITE setUpdates REQUIRED FINAL)
public:
    explicit BackHandler(QQuickItem* parent = nullptr);
    ~BackHandler() override;

    [[nodiscard]] UpdateScope* updates() const { return updates_.data(); }
    void setUpdates(UpdateScope* scope) { updates_ = scope; }

    // What a back gesture does: false when the guard refused it.
    Q_INVOKABLE bool goBack();

    [[nodiscard]] static bool isBackGesture(const QEvent& event);

signals:
    // The guard allowed it: the view goes back (the navigator's back()).
    void back();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<UpdateScope> updates_;
    QPointer<QQuickWindow> window_;
};

// The update overlay's state: shown while the dialog is open or an update is
// required, which panel, whether the barrier dismisses, the labels.
class UpdateOverlayPresenter : public korvane::UpdateScopedPresenter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool required READ required NOTIFY changed)
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY changed)
    Q_PROPERTY(QString barrierLabel READ barrierLabel NOTIFY changed)
    Q_PROPERTY(QString dialogLabel READ dialogLabel NOTIFY changed)
public:
    using UpdateScopedPresenter::UpdateScopedPresenter;

    [[nodiscard]] bool shown() const { return shown_; }
    [[nodiscard]] bool required() const { return required_; }
    [[nodiscard]] bool dismissible() const { return dismissible_; }
    [[nodiscard]] QString barrierLabel() const;
    [[nodiscard]] QString dialogLabel() const;

    // The barrier, Escape on the dialog, its close buttons.
    Q_INVOKABLE void close();
    // A page pushed or a sheet or dialog open means the home page is not on top.
    Q_INVOKABLE void setCovered(bool covered);

protected:
    void rebuild() override;

private:
    bool shown_ = false;
    bool required_ = false;
    bool dismissible_ = false;
};

} // namespace korvane
