#include "app/ui/screens/screen_presenter.h"

#include "app/app_config.h"

#include <QLoggingCategory>

#include <stdexcept>

namespace korvane {

namespace {

Q_LOGGING_CATEGORY(lcScreens, "korvane.screens")

QCoro::Task<> settle(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        // The controller turns its failures into state; nothing here to show.
        qCWarning(lcScreens) << "a screen action failed";
    }
}

} // namespace

ScreenPresenter::ScreenPresenter(QObject* parent) : QObject(parent) {}

void ScreenPresenter::attach(AppController& controller) {
    if (controller_ == &controller) {
        return;
    }
    if (controller_) {
        QObject::disconnect(controller_, nullptr, this, nullptr);
    }
    controller_ = &controller;
    QObject::connect(&controller, &AppController::changed, this, [this] { reread(); });
    reread();
}

void ScreenPresenter::componentComplete() {
    try {
        attach(AppScope::of(this));
    } catch (const std::logic_error&) {
        qCWarning(lcScreens) << metaObject()->className() << "has no AppScope above it";
    }
}

QString ScreenPresenter::webPage(const QString& path) {
    return QString::fromUtf8(config::webOrigin.data(), static_cast<qsizetype>(config::webOrigin.size())) + path;
}

void ScreenPresenter::start(QCoro::Task<> task) {
    // The wrapper's frame lives until the task ends, awaited or not.
    settle(std::move(task));
}

} // namespace korvane
