#pragma once
// The connection machinery the controller drives: the proxy worker, its
// gateway endpoint and the system proxy that points programs at it.

#include "app/proxy/exit_check.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

class GatewayEndpoint; // app/proxy/local_proxy.h
class PersistentStore; // app/data/store.h
class ProxyIsolate;
class SystemProxy;

// Abstract so the controller can be tested against a mock. Every operation
// fails with an exception; apply, clear and recover are never run in
// parallel (the controller's serial queue), checkExit may be.
class ProxyEngine : public QObject {
    Q_OBJECT
public:
    ~ProxyEngine() override;

    // The engine for this platform: a LocalProxyEngine on the system proxy
    // of the store, checking exits with the given lookup.
    [[nodiscard]] static std::unique_ptr<ProxyEngine> forPlatform(PersistentStore& store, ExitLookup lookup);

    // Starts the worker when needed, hands it the endpoint and points the
    // system proxy at it. On a system-proxy failure the engine is cleared
    // first and the same failure is thrown.
    virtual QCoro::Task<void> apply(GatewayEndpoint endpoint) = 0;
    // Restores the system proxy, then stops the worker; when restoring fails
    // nothing else changes and the failure is thrown.
    virtual QCoro::Task<void> clear() = 0;
    // Restores a system-proxy backup left by an earlier run.
    virtual QCoro::Task<void> recover() = 0;
    // The exit address through the running local proxy; ExitCheckException
    // "Not connected" while no worker runs.
    virtual QCoro::Task<ExitInfo> checkExit() = 0;
    // The local proxy's port while the worker runs.
    [[nodiscard]] virtual std::optional<int> port() const = 0;

signals:
    // One event per gateway 407 answer to a proxy login.
    void rejected();

protected:
    explicit ProxyEngine(QObject* parent = nullptr);
};

// The engine on the local proxy worker and the Windows per-user proxy.
class LocalProxyEngine final : public ProxyEngine {
    Q_OBJECT
public:
    LocalProxyEngine(std::unique_ptr<SystemProxy> systemProxy, ExitLookup lookup);
    // With a worker handle of the caller's (tests give one with seams).
    LocalProxyEngine(std::unique_ptr<SystemProxy> systemProxy, ExitLookup lookup,
                     std::unique_ptr<ProxyIsolate> isolate);
    ~LocalProxyEngine() override;

    QCoro::Task<void> apply(GatewayEndpoint endpoint) override;
    QCoro::Task<void> clear() override;
    QCoro::Task<void> recover() override;
    QCoro::Task<ExitInfo> checkExit() override;
    [[nodiscard]] std::optional<int> port() const override;

private:
    const std::unique_ptr<SystemProxy> systemProxy_;
    const ExitLookup lookup_;
    const std::unique_ptr<ProxyIsolate> isolate_;
    // The expanded bypass list last written to the system proxy.
    std::optional<std::vector<std::string>> lastApplied_;
};

} // namespace korvane
