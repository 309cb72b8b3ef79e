#pragma once
// How the composition root joins the controller and the update client,
// which know nothing of each other: the restart record that the
// controller's boot reads, and the controller as the update host sees it.

#include "app/state/app_controller.h"
#include "app/update/app_for_updates.h"

namespace korvane {

// The update store's one-off record: whether this start must skip the
// automatic connection (after an install, or a changed version).
[[nodiscard]] AppController::RestartSuppression updateRestartRecord();

class ControllerForUpdates final : public AppForUpdates {
    Q_OBJECT
public:
    explicit ControllerForUpdates(AppController& controller, QObject* parent = nullptr);

    [[nodiscard]] ConnectionRoute route() const override;
    [[nodiscard]] bool settled() const override;
    [[nodiscard]] bool preparing() const override;
    QCoro::Task<> prepare(std::function<QCoro::Task<>()> step, bool automatic) override;
    void setRequired(bool required) override;

private:
    AppController& controller_;
};

} // namespace korvane
