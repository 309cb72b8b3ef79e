#pragma once
// The owner's handle on the proxy worker: a thread of its own, named
// "korvane-proxy", that runs the local proxy on its own event loop and is
// reached only through numbered, copied request messages.

#include "app/proxy/host_lookup.h"
#include "app/proxy/proxy_isolate_message.h"

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QObject;

namespace korvane {

class GatewayEndpoint;

// The worker could not start its local proxy.
class ProxyWorkerException final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ways to make the proxy worker misbehave, for tests only.
struct ProxyWorkerSeams {
    // The worker leaves Stop unanswered and keeps its sockets open.
    bool ignoreStop = false;
    // Start fails as if no listening socket could be bound.
    bool failListen = false;
    // Replaces the system's name lookup.
    HostLookup::Resolve resolve = {};
};

// Lives on the UI thread; start, setEndpoint and stop are called one at a
// time (the controller's serial queue).
class ProxyIsolate final {
public:
    // How long stop waits for the worker's answer before ending it anyway.
    static constexpr std::chrono::milliseconds stopGrace{2000};

    explicit ProxyIsolate(ProxyWorkerSeams seams = {});
    // Ends a running worker at once; requests still waiting are dropped.
    ~ProxyIsolate();
    ProxyIsolate(const ProxyIsolate&) = delete;
    ProxyIsolate& operator=(const ProxyIsolate&) = delete;

    // Called on the UI thread for every Rejected report of the worker.
    void setRejectedCallback(std::function<void()> callback);

    // The local proxy's port; starts a worker when none runs. Throws
    // ProxyWorkerException (and leaves no worker) when the proxy cannot listen.
    QCoro::Task<int> start();
    // Completes once the worker has applied the endpoint.
    QCoro::Task<> setEndpoint(GatewayEndpoint endpoint);
    // Asks the worker to stop, waits at most stopGrace, then ends the worker
    // for good: its loop stopped, its sockets closed, its thread joined.
    QCoro::Task<> stop();

    // The last started port while the worker runs.
    [[nodiscard]] std::optional<int> port() const { return port_; }

    // One request: the worker's answer, or none when no worker runs or the
    // worker ended before answering.
    QCoro::Task<std::optional<worker::Reply>> call(worker::Command command);

    struct Worker;

private:
    QCoro::Task<std::optional<worker::Reply>> request(worker::Command command,
                                                      std::optional<std::chrono::milliseconds> limit);
    void onReport(std::uint64_t workerId, const worker::Report& report);
    void endWorker(bool completePending);

    const ProxyWorkerSeams seams_;
    std::function<void()> rejected_;
    std::unique_ptr<Worker> worker_;
    std::optional<int> port_;
    std::int64_t nextRequest_ = 0;
    std::uint64_t nextWorkerId_ = 0;
    // Receives the workers' queued reports and runs the grace timers on the
    // UI thread. Every worker thread is joined before it goes, and reports
    // still queued for it then go with it.
    std::unique_ptr<QObject> context_;
};

} // namespace korvane
