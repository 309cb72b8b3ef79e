#include "app/proxy/proxy_isolate.h"

#include "app/proxy/local_proxy.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <pthread.h>

#include <coroutine>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace korvane {

namespace {

// A value that arrives once, awaited by one coroutine on the UI thread.
template <typename T>
class OneShot final {
public:
    void complete(T value) {
        if (value_) {
            return;
        }
        // GCC 12 at -O2 takes moving a message's variant for a read of the
        // alternatives it does not hold.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
        value_ = std::move(value);
#pragma GCC diagnostic pop
        if (auto waiter = std::exchange(waiter_, {})) {
            waiter.resume();
        }
    }

    struct Awaiter {
        OneShot& shot;
        [[nodiscard]] bool await_ready() const noexcept { return shot.value_.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { shot.waiter_ = waiter; }
        T await_resume() { return std::move(*shot.value_); }
    };
    [[nodiscard]] Awaiter wait() {
        return Awaiter{*this};
    }

private:
    std::optional<T> value_;
    std::coroutine_handle<> waiter_;
};

// The sending side of the worker's receiving port: posts copies of requests
// onto the worker's event loop while that loop runs.
class WorkerPort final : public std::enable_shared_from_this<WorkerPort> {
public:
    explicit WorkerPort(asio::io_context& io) : io_(&io) {}

    // Worker thread only, before the port is handed out.
    std::function<void(const IsolateMessage&)> onMessage;

    void send(IsolateMessage message) {
        std::lock_guard lock(mutex_);
        if (io_ == nullptr) {
            return;
        }
        asio::post(*io_, [self = shared_from_this(), message = std::move(message)] { self->onMessage(message); });
    }

    void close() {
        std::lock_guard lock(mutex_);
        io_ = nullptr;
    }

private:
    std::mutex mutex_;
    asio::io_context* io_;
};

// What the owner's port receives: first the worker's port, then messages.
using Delivery = std::variant<std::shared_ptr<WorkerPort>, IsolateMessage>;

// The owner's receiving port. The worker posts into it from its thread; the
// deliveries run as queued calls on the UI thread and reach the listener
// only while the port is open.
class OwnerPort final : public std::enable_shared_from_this<OwnerPort> {
public:
    OwnerPort(QObject* receiver, std::function<void(const Delivery&)> listener)
        : receiver_(receiver), listener_(std::move(listener)) {}

    // Any thread.
    void send(Delivery delivery) {
        std::lock_guard lock(mutex_);
        if (receiver_ == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            receiver_, [self = shared_from_this(), delivery = std::move(delivery)] { self->dispatch(delivery); },
            Qt::QueuedConnection);
    }

    // UI thread. Deliveries still queued find the listener gone.
    void close() {
        {
            std::lock_guard lock(mutex_);
            receiver_ = nullptr;
        }
        listener_ = nullptr;
    }

private:
    void dispatch(const Delivery& delivery) {
        // The listener may close this port while it runs.
        if (auto listener = listener_) {
            listener(delivery);
        }
    }

    std::mutex mutex_;
    QObject* receiver_;
    std::function<void(const Delivery&)> listener_;
};

// The owner's way to end the worker whatever it is doing: stops its event
// loop, also before the worker has reported ready.
class WorkerKill final {
public:
    // Worker thread: false when the worker was ended before it began.
    bool attach(asio::io_context& io) {
        std::lock_guard lock(mutex_);
        io_ = &io;
        return !killed_;
    }
    void detach() {
        std::lock_guard lock(mutex_);
        io_ = nullptr;
    }
    void kill() {
        std::lock_guard lock(mutex_);
        killed_ = true;
        if (io_ != nullptr) {
            io_->stop();
        }
    }

private:
    std::mutex mutex_;
    asio::io_context* io_ = nullptr;
    bool killed_ = false;
};

IsolateMessage text(std::string value) {
    return IsolateMessage(std::move(value));
}

// Built outside the coroutines: g++ 12 miscompiles braced lists of string
// literals inside them.
IsolateMessage command(const char* name) {
    return IsolateMessage::tuple({IsolateMessage(name)});
}

IsolateMessage endpointCommand(const GatewayEndpoint& endpoint) {
    std::vector<IsolateMessage> rules;
    for (const auto& rule : endpoint.bypassList()) {
        rules.emplace_back(rule);
    }
    IsolateMessage session = endpoint.sessionId() ? IsolateMessage(*endpoint.sessionId()) : IsolateMessage{};
    return IsolateMessage::tuple(
        {"endpoint", IsolateMessage::list({endpoint.host(), endpoint.port(), endpoint.username(), endpoint.password(),
                                           IsolateMessage::list(std::move(rules)), std::move(session)})});
}

ProxyWorkerException workerFailure(const IsolateMessage& answer) {
    const auto* reason = answer.toText();
    std::string message = "The local proxy could not start";
    if (reason != nullptr) {
        message += ": " + *reason;
    }
    return ProxyWorkerException(message);
}

const std::string* commandName(const IsolateMessage& command) {
    const auto* items = command.toTuple();
    return items != nullptr && !items->empty() ? items->front().toText() : nullptr;
}

// ("endpoint", [host, port, username, password, bypassList, sessionId]), or
// none when the value has any other shape.
std::optional<GatewayEndpoint> endpointFrom(const IsolateMessage& value) {
    const auto* fields = value.toList();
    if (fields == nullptr || fields->size() != 6) {
        return std::nullopt;
    }
    const auto* host = (*fields)[0].toText();
    const auto port = (*fields)[1].toInt();
    const auto* username = (*fields)[2].toText();
    const auto* password = (*fields)[3].toText();
    const auto* rules = (*fields)[4].toList();
    const auto& session = (*fields)[5];
    if (host == nullptr || !port || *port < 0 || *port > std::numeric_limits<int>::max() || username == nullptr ||
        password == nullptr || rules == nullptr || !(session.isNull() || session.toText() != nullptr)) {
        return std::nullopt;
    }
    std::vector<std::string> bypass;
    for (const auto& rule : *rules) {
        if (rule.toText() == nullptr) {
            return std::nullopt;
        }
        bypass.push_back(*rule.toText());
    }
    std::optional<std::string> sessionId;
    if (!session.isNull()) {
        sessionId = *session.toText();
    }
    return GatewayEndpoint(*host, static_cast<int>(*port), *username, *password, std::move(bypass),
                           std::move(sessionId));
}

// The answer to one command, or none when the worker leaves it unanswered.
std::optional<IsolateMessage> perform(LocalProxy& proxy, const IsolateMessage& command, const ProxyWorkerSeams& seams) {
    const auto* name = commandName(command);
    const auto& items = command.toTuple() != nullptr ? *command.toTuple() : std::vector<IsolateMessage>{};
    if (name == nullptr) {
        return IsolateMessage{};
    }
    if (*name == "start" && items.size() == 1) {
        // A proxy that cannot listen answers with the reason as text, so the
        // owner fails at once instead of waiting for a port.
        try {
            if (seams.failListen) {
                throw std::system_error(std::make_error_code(std::errc::address_in_use), "bind");
            }
            return IsolateMessage(proxy.start());
        } catch (const std::exception& error) {
            return text(error.what());
        }
    }
    if (*name == "endpoint" && items.size() == 2) {
        if (items[1].isNull()) {
            proxy.setEndpoint(std::nullopt);
        } else if (auto endpoint = endpointFrom(items[1])) {
            proxy.setEndpoint(std::move(endpoint));
        }
        return IsolateMessage{};
    }
    if (*name == "stop" && items.size() == 1) {
        if (seams.ignoreStop) {
            return std::nullopt;
        }
        proxy.stop();
        return IsolateMessage{};
    }
    return IsolateMessage{};
}

void runWorker(const std::shared_ptr<OwnerPort>& owner, const std::shared_ptr<WorkerKill>& kill,
               ProxyWorkerSeams seams) {
    pthread_setname_np(pthread_self(), "korvane-proxy");
    asio::io_context io;
    if (!kill->attach(io)) {
        kill->detach();
        return;
    }
    auto inbox = std::make_shared<WorkerPort>(io);
    {
        LocalProxy proxy(
            io, [owner] { owner->send(command("rejected")); }, LocalProxy::defaultHeadTimeout, seams.resolve);
        inbox->onMessage = [&proxy, &owner, &seams](const IsolateMessage& request) {
            const auto* items = request.toTuple();
            if (items == nullptr || items->size() != 2 || !(*items)[0].toInt()) {
                return;
            }
            std::optional<IsolateMessage> answer;
            try {
                answer = perform(proxy, (*items)[1], seams);
            } catch (const std::exception&) {
                answer = IsolateMessage{};
            }
            if (answer) {
                owner->send(IsolateMessage::tuple({(*items)[0], std::move(*answer)}));
            }
        };
        auto work = asio::make_work_guard(io);
        owner->send(inbox);
        // A handler that throws must not end the worker; only stop() does.
        for (;;) {
            try {
                io.run();
                break;
            } catch (const std::exception&) {
            }
        }
        inbox->close();
        kill->detach();
        // Close every socket, then let the aborted operations finish while
        // the proxy they belong to still exists.
        proxy.stop();
        io.restart();
        io.poll();
    }
}

} // namespace

struct ProxyIsolate::Worker {
    std::shared_ptr<OwnerPort> inbox;
    std::shared_ptr<WorkerKill> kill = std::make_shared<WorkerKill>();
    std::thread thread;
    std::shared_ptr<WorkerPort> port;
    OneShot<bool> ready;
    std::map<std::int64_t, std::shared_ptr<OneShot<IsolateMessage>>> pending;
};

ProxyIsolate::ProxyIsolate(ProxyWorkerSeams seams) : seams_(seams), context_(std::make_unique<QObject>()) {}

ProxyIsolate::~ProxyIsolate() {
    endWorker(false);
}

void ProxyIsolate::setRejectedCallback(std::function<void()> callback) {
    rejected_ = std::move(callback);
}

QCoro::Task<int> ProxyIsolate::start() {
    if (port_) {
        co_return *port_;
    }
    // A worker that is still being stopped is not reused.
    endWorker(true);

    auto worker = std::make_unique<Worker>();
    Worker* self = worker.get();
    worker->inbox = std::make_shared<OwnerPort>(context_.get(), [this, self](const Delivery& delivery) {
        if (const auto* port = std::get_if<std::shared_ptr<WorkerPort>>(&delivery)) {
            self->port = *port;
            self->ready.complete(true);
        } else {
            onWorkerMessage(*self, std::get<IsolateMessage>(delivery));
        }
    });
    worker->thread = std::thread(runWorker, worker->inbox, worker->kill, seams_);
    worker_ = std::move(worker);

    co_await self->ready.wait();
    if (worker_.get() != self || !self->port) {
        throw ProxyWorkerException(std::string("The proxy worker ended before it started"));
    }
    const IsolateMessage answer = co_await call(command("start"));
    if (worker_.get() != self) {
        throw ProxyWorkerException(std::string("The proxy worker ended before it started"));
    }
    const auto port = answer.toInt();
    if (!port) {
        endWorker(true);
        throw workerFailure(answer);
    }
    port_ = static_cast<int>(*port);
    co_return *port_;
}

QCoro::Task<> ProxyIsolate::setEndpoint(GatewayEndpoint endpoint) {
    co_await call(endpointCommand(endpoint));
}

QCoro::Task<> ProxyIsolate::stop() {
    if (!worker_) {
        co_return;
    }
    Worker* self = worker_.get();
    port_.reset();
    co_await request(command("stop"), stopGrace);
    // A start in the meantime has already ended this worker.
    if (worker_.get() == self) {
        endWorker(true);
    }
}

QCoro::Task<IsolateMessage> ProxyIsolate::call(IsolateMessage command) {
    return request(std::move(command), std::nullopt);
}

QCoro::Task<IsolateMessage> ProxyIsolate::request(IsolateMessage command,
                                                  std::optional<std::chrono::milliseconds> limit) {
    if (!worker_ || !worker_->port) {
        co_return IsolateMessage{};
    }
    const std::int64_t number = nextRequest_++;
    auto answer = std::make_shared<OneShot<IsolateMessage>>();
    worker_->pending.emplace(number, answer);
    if (limit) {
        QTimer::singleShot(*limit, Qt::PreciseTimer, context_.get(), [answer] { answer->complete(IsolateMessage{}); });
    }
    worker_->port->send(IsolateMessage::tuple({number, std::move(command)}));
    co_return co_await answer->wait();
}

void ProxyIsolate::onWorkerMessage(Worker& worker, const IsolateMessage& message) {
    const auto* items = message.toTuple();
    if (items == nullptr) {
        return;
    }
    if (message == command("rejected")) {
        if (rejected_) {
            rejected_();
        }
        return;
    }
    if (items->size() != 2 || !(*items)[0].toInt()) {
        return;
    }
    const auto found = worker.pending.find(*(*items)[0].toInt());
    if (found == worker.pending.end()) {
        return;
    }
    auto answer = found->second;
    worker.pending.erase(found);
    answer->complete((*items)[1]);
}

void ProxyIsolate::endWorker(bool completePending) {
    std::unique_ptr<Worker> worker = std::move(worker_);
    port_.reset();
    if (!worker) {
        return;
    }
    worker->inbox->close();
    if (worker->port) {
        worker->port->close();
    }
    worker->kill->kill();
    if (worker->thread.joinable()) {
        worker->thread.join();
    }
    if (!completePending) {
        return;
    }
    // Waiters may run on at once (and start a new worker), so the state is
    // settled before any of them resumes.
    auto pending = std::move(worker->pending);
    worker->ready.complete(false);
    for (auto& [number, answer] : pending) {
        answer->complete(IsolateMessage{});
    }
}

} // namespace korvane
