#include "app/ui/presenter/scoped_presenter.h"

#include "app/state/app_controller.h"

#include <QQmlInfo>

namespace korvane {

namespace {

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
    if (controller_ != nullptr) {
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
    controller_ = &app->controller();
    QObject::connect(controller_, &AppController::changed, this, &ScopedPresenter::refresh);
    start();
    refresh();
}

void ScopedPresenter::refresh() {
    if (controller_ == nullptr) {
        return;
    }
    rebuild();
    emit changed();
}

} // namespace korvane
