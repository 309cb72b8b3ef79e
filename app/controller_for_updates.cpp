/*
 * Presents the app controller to the update client: questions are answered from the controller's
 * state at the moment of the call, commands are forwarded, and its changed signal is passed on as
 * this object's own. The controller is held by reference and must outlive this adapter.
 */
#include "app/controller_for_updates.h"

#include "app/proxy/proxy_engine.h"
#include "app/update/update_store.h"

namespace korvane {

AppController::RestartSuppression updateRestartRecord() {
    return [] { return UpdateStore::consumeRestartSuppression(); };
}

ControllerForUpdates::ControllerForUpdates(AppController& controller, QObject* parent)
    : AppForUpdates(parent), controller_(controller) {
    QObject::connect(&controller_, &AppController::changed, this, &AppForUpdates::changed);
}

ConnectionRoute ControllerForUpdates::route() const {
    const auto status = controller_.connection().status();
    // Tested before the status, so that a disconnected status during boot is not reported as a
    // direct route.
    if (controller_.authPhase() == AuthPhase::booting) {
        return {};
    }
    if (status == ConnectionStatus::disconnected) {
        return {ConnectionRoute::Kind::direct, std::nullopt};
    }
    if (status == ConnectionStatus::connected) {
        return {ConnectionRoute::Kind::proxy, controller_.engine().port()};
    }
    // Any other status, such as connecting, gives the same default route as booting, with no port.
    return {};
}

bool ControllerForUpdates::settled() const {
    return !controller_.startingUp() && controller_.connection().status() != ConnectionStatus::connecting;
}

bool ControllerForUpdates::preparing() const {
    return controller_.preparingUpdate();
}

QCoro::Task<> ControllerForUpdates::prepare(std::function<QCoro::Task<>()> step, bool automatic) {
    // Not a coroutine itself: the caller gets the controller's own task, and the step is moved
    // into it.
    return controller_.prepareForUpdate(std::move(step), automatic);
}

void ControllerForUpdates::setRequired(bool required) {
    controller_.setUpdateRequired(required);
}

} // namespace korvane
