#pragma once
// The rest of the app as the update host needs it, and no more: where update
// requests may go now, whether the start has settled, the update preparation
// and the required-update flag. The composition root adapts the controller
// to it (app/controller_for_updates.h), so the update client knows nothing of the
// controller.

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace korvane {

// Where update requests may go now.
struct ConnectionRoute {
    enum class Kind {
        unsettled, // booting, connecting or failed: the connection may change at any moment
        direct,    // disconnected
        proxy,     // connected, through the local proxy
    };
    Kind kind = Kind::unsettled;
    std::optional<int> port; // proxy: the local proxy's, none while it has none
};

class AppForUpdates : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual ConnectionRoute route() const = 0;
    // Past the start (boot, routing to the active plan and the automatic
    // connection begun) and not connecting: a check now is not cancelled by
    // the start's own route change.
    [[nodiscard]] virtual bool settled() const = 0;
    // An update preparation runs.
    [[nodiscard]] virtual bool preparing() const = 0;
    // Tears the connection down and restores the system proxy, then runs the
    // step; fails with the refusal, the clean-up's failure or the step's own.
    virtual QCoro::Task<> prepare(std::function<QCoro::Task<>()> step, bool automatic) = 0;
    // A required version is known: the app offers nothing but the update.
    virtual void setRequired(bool required) = 0;

signals:
    // Any of the above may have changed.
    void changed();
};

} // namespace korvane
