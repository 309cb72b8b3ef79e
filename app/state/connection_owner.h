#pragma once
// What a ConnectionQueue needs of whoever owns it, and no more: whether it
// may connect, the settings an endpoint is built from, a notice of every
// change, whether it has ended, and the sign-out when the service refuses the
// key. The controller is that owner (app/state/app_controller.h); tests give
// the queue a small one of their own.

#include "app/data/models.h"

#include <QCoro/QCoroTask>

namespace korvane {

class ConnectionOwner {
public:
    // Nothing of the owner's forbids a connection: it has not ended and no
    // update is required. The queue adds what its own state forbids.
    [[nodiscard]] virtual bool mayConnect() const = 0;
    // Read when a step builds its endpoint rather than when the step is
    // asked for: a change made while connecting (which reconnects nothing)
    // still reaches the gateway.
    [[nodiscard]] virtual const ProxySettings& settings() const = 0;
    // The connection state has changed.
    virtual void connectionChanged() = 0;
    // Ended: a disconnect asked now does nothing, a recheck's answer is dropped.
    [[nodiscard]] virtual bool disposed() const = 0;
    // The service refused the API key while connecting: the owner signs out
    // at once, without a disconnect, since the step asking is the queue's own.
    virtual QCoro::Task<> signOutRefusedKey() = 0;

protected:
    ConnectionOwner() = default;
    ConnectionOwner(const ConnectionOwner&) = default;
    ConnectionOwner& operator=(const ConnectionOwner&) = default;
    // Never deleted through this interface.
    ~ConnectionOwner() = default;
};

} // namespace korvane
