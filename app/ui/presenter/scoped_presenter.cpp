#include "app/ui/presenter/scoped_presenter.h"

#include "app/state/app_controller.h"

#include <QQmlInfo>

namespace korvane {

ScopedPresenter::ScopedPresenter(QObject* parent) : QObject(parent) {}

void ScopedPresenter::componentComplete() {
    if (controller_ != nullptr) {
        return;
    }
    if (!app_) {
        // Its engine was given no scope: the view stays empty rather than
        // reading a controller that is not there.
        qmlWarning(this) << metaObject()->className() << " has no app scope";
        return;
    }
    controller_ = &app_->controller();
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
