/*
 * Runs the proxy worker and the system proxy setting as one unit. apply() starts the worker, gives
 * it the endpoint and only then points programs at its port; clear() takes this back, the system
 * proxy first. apply() records the bypass list in lastApplied_ once enabling has succeeded and
 * clear() forgets it, which lets a reconnect with the same list stop early.
 */
#include "app/proxy/proxy_engine.h"

#include "app/proxy/bypass.h"
#include "app/proxy/local_proxy.h"
#include "app/proxy/proxy_isolate.h"
#include "app/proxy/system_proxy.h"

#include <exception>
#include <utility>

namespace korvane {

ProxyEngine::ProxyEngine(QObject* parent) : QObject(parent) {}

ProxyEngine::~ProxyEngine() = default;

LocalProxyEngine::LocalProxyEngine(std::unique_ptr<SystemProxy> systemProxy, ExitLookup lookup)
    : LocalProxyEngine(std::move(systemProxy), std::move(lookup), std::make_unique<ProxyIsolate>()) {}

LocalProxyEngine::LocalProxyEngine(std::unique_ptr<SystemProxy> systemProxy, ExitLookup lookup,
                                   std::unique_ptr<ProxyIsolate> isolate)
    : systemProxy_(std::move(systemProxy)), lookup_(std::move(lookup)), isolate_(std::move(isolate)) {
    isolate_->setRejectedCallback([this] { emit rejected(); });
}

LocalProxyEngine::~LocalProxyEngine() = default;

QCoro::Task<void> LocalProxyEngine::apply(GatewayEndpoint endpoint) {
    const int port = co_await isolate_->start();
    co_await isolate_->setEndpoint(endpoint);
    auto bypass = expandedBypassList(endpoint.bypassList());
    // The system proxy already points at this worker with this list: a
    // reconnect only replaces the endpoint.
    if (lastApplied_ == bypass) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await systemProxy_->enable(port, bypass);
        lastApplied_ = std::move(bypass);
        co_return;
    } catch (...) {
        // co_await is not allowed inside a handler, so the exception is kept and clear() runs
        // after the handler has ended.
        failure = std::current_exception();
    }
    // The enable failure is what the caller must see, not a failing clean-up.
    try {
        co_await clear();
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> LocalProxyEngine::clear() {
    // The worker must still be serving while programs are pointed at its port, so a throw here
    // leaves it running.
    co_await systemProxy_->disable();
    lastApplied_.reset();
    co_await isolate_->stop();
}

QCoro::Task<void> LocalProxyEngine::recover() {
    co_await systemProxy_->disable();
}

QCoro::Task<ExitInfo> LocalProxyEngine::checkExit() {
    const auto port = isolate_->port();
    if (!port) {
        throw ExitCheckException("Not connected");
    }
    co_return co_await checkExitThrough(*port, lookup_);
}

std::optional<int> LocalProxyEngine::port() const {
    return isolate_->port();
}

} // namespace korvane
