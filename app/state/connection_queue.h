#pragma once
// The controller's connection: connect, disconnect and reconnect steps run
// against the proxy engine one at a time, the exit address recheck and the
// update preparation, with the connection state they leave behind.

#include "app/data/models.h"
#include "app/proxy/local_proxy.h"
#include "app/state/connection_owner.h"
#include "app/state/serial_queue.h"
#include "app/state/task_outcome.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace korvane {

class KorvaneApi;
class ProxyEngine;
struct ProxyCredentials;

// The gateway endpoint of a target: none for a kind of target it cannot reach.
[[nodiscard]] std::optional<GatewayEndpoint> toEndpoint(const ProxyCredentials& credentials, const Target& target,
                                                        const ProxySettings& settings, const QString& sessionId);
// A fresh 12-character sticky session id from the secure random source.
[[nodiscard]] QString newSid();

// A refused request whose message is shown as it is (not translated).
class StateError final : public std::runtime_error {
public:
    explicit StateError(const QString& message);
    [[nodiscard]] const QString& message() const { return message_; }

private:
    QString message_;
};

// The connection of one owner, which it sees only through ConnectionOwner.
// Steps that a newer one overtook end without touching the state.
class ConnectionQueue final : public QObject {
    Q_OBJECT
public:
    // The owner, the API and the engine outlive the queue.
    ConnectionQueue(ConnectionOwner& owner, KorvaneApi& api, ProxyEngine& engine,
                    std::chrono::milliseconds exitRecheck);

    [[nodiscard]] const ProxyConnection& connection() const { return connection_; }
    [[nodiscard]] const std::optional<GatewayEndpoint>& endpoint() const { return endpoint_; }
    [[nodiscard]] bool preparingUpdate() const { return preparingUpdate_; }
    [[nodiscard]] bool networkRestoreFailed() const { return networkRestoreFailed_; }
    // Nothing forbids a connection: neither the owner nor an update
    // preparation or a failed restore here.
    [[nodiscard]] bool canConnect() const;
    // No step or exit recheck is queued or running.
    [[nodiscard]] bool idle() const { return serial_.idle() && checks_.idle(); }

    // Puts back what a crashed run left in the system proxy, ahead of
    // whatever is queued after it.
    QCoro::Task<> recover();
    QCoro::Task<> run(QString membershipId, Target target, bool keepSid = false);
    // The current connection again, when connected.
    QCoro::Task<> reconnect(bool keepSid);
    QCoro::Task<> disconnect();
    QCoro::Task<> recheckExit();
    QCoro::Task<> prepareForUpdate(std::function<QCoro::Task<>()> step, bool automatic);
    // No exit recheck and no reaction to a refused login from now on.
    void stop();
    // Stops, then clears the engine behind every step queued before.
    QCoro::Task<> close();
    // Ends when the steps and the recheck queued before it have.
    QCoro::Task<> drain();

private:
    QCoro::Task<> connectStep(quint64 generation, QString membershipId, Target target, bool keepSid);
    QCoro::Task<> disconnectStep(quint64 generation);
    QCoro::Task<> rejectedStep(quint64 generation);
    QCoro::Task<> preparationStep(std::function<QCoro::Task<>()> step);
    // The engine's clear, awaited to its end.
    QCoro::Task<Outcome> clearEngine();
    void onRejected();
    void watchExit(bool on);

    ConnectionOwner& owner_;
    KorvaneApi& api_;
    ProxyEngine& engine_;

    bool preparingUpdate_ = false;
    bool networkRestoreFailed_ = false;
    ProxyConnection connection_ = ProxyConnection::disconnected();
    std::optional<GatewayEndpoint> endpoint_;
    quint64 generation_ = 0;
    bool rejected_ = false;
    // The boot's recover, apply and clear run here one at a time.
    SerialQueue serial_;
    // The exit recheck, outside the steps; dispose waits for it.
    SerialQueue checks_;
    QTimer exitTimer_;
    bool exitChecking_ = false;
    QMetaObject::Connection rejectedSub_;
};

} // namespace korvane
