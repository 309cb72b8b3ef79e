#include "app/ui/presenter/scoped_presenter.h"

#include "app/state/app_controller.h"

namespace korvane {

ScopedPresenter::ScopedPresenter(QObject* parent) : QObject(parent) {}

void ScopedPresenter::componentComplete() {
    if (controller_ != nullptr) {
        return;
    }
    controller_ = &AppScope::of(this);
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
