#include "app/ui/presenter/scoped_presenter.h"

#include "app/state/app_controller.h"

#include <QQmlInfo>

namespace korvane {

namespace {

Q_LOGGING_CATEGORY(lcScreens, "korvane.screens")

QCoro::Task<> settle(QCoro::Task<> task, QMessageLogger::CategoryFunction category) {
    try {
        co_await std::move(task);
    } catch (...) {
        qCWarning(category) << "a presenter's task failed";
    }
}

} // namespace

void runUnawaited(QCoro::Task<> task, QMessageLogger::CategoryFunction category) {
    // The wrapper's frame lives until the task ends, awaited or not.
    settle(std::move(task), category);
}

ScopedPresenter::ScopedPresenter(QObject* parent) : QObject(parent) {}

void ScopedPresenter::componentComplete() {
    if (attached()) {
        return;
    }
    // Read once: a second read of the guarded pointer could, as far as the
    // optimiser knows, be null.
    AppScope* const app = app_.data();
    if (app == nullptr) {
        // Its engine was given no scope: the view stays empty rather than
        // reading a controller that is not there.
        qmlWarning(this) << metaObject()->className() << " has no app scope";
        return;
    }
    attach(app->controller());
}

void ScopedPresenter::attach(AppController& controller) {
    if (controller_ == &controller) {
        return;
    }
    if (AppController* const old = controller_.data()) {
        QObject::disconnect(old, nullptr, this, nullptr);
    }
    controller_ = &controller;
    QObject::connect(&controller, &AppController::changed, this, &ScopedPresenter::refresh);
    begin();
    refresh();
}

AppController& ScopedPresenter::controller() const {
    return *controller_;
}

void ScopedPresenter::refresh() {
    if (!attached()) {
        return;
    }
    rebuild();
    emit changed();
}

void ScopedPresenter::start(QCoro::Task<> task) {
    runUnawaited(std::move(task), lcScreens);
}

} // namespace korvane
