#include "app/proxy/proxy_isolate.h"

#include "app/proxy/event_loop.h"
#include "app/proxy/local_proxy.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <pthread.h>

#include <coroutine>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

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
        value_ = std::move(value);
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
    [[nodiscard]] Awaiter wait() { return Awaiter{*this}; }

private:
    std::optional<T> value_;
    std::coroutine_handle<> waiter_;
};

using Answer = OneShot<std::optional<worker::Reply>>;

// The worker's event loop is its receiving port: the owner only posts
// copied requests into it and stops it. What serves them is set and used
// on the worker's thread alone.
struct WorkerLoop {
    // Run by the worker's thread alone: what its handlers post goes to a
    // queue of that thread's without a lock. Posts and the stop from the
    // owner's thread still take the lock.
    asio::io_context io{ASIO_CONCURRENCY_HINT_1};
    std::function<void(const worker::Request&)> serve;
};

// Hands a report to the owner's thread; called on the worker's.
using Tell = std::function<void(worker::Report)>;

// The answer to one command, or none when the worker leaves it unanswered.
struct Perform {
    LocalProxy& proxy;
    const ProxyWorkerSeams& seams;

    std::optional<worker::Reply> operator()(const worker::Start&) const {
        // A proxy that cannot listen answers with the reason, so the owner
        // fails at once instead of waiting for a port.
        try {
            if (seams.failListen) {
                throw std::system_error(std::make_error_code(std::errc::address_in_use), "bind");
            }
            return worker::Listening{proxy.start()};
        } catch (const std::exception& error) {
            return worker::CannotListen{error.what()};
        }
    }
    std::optional<worker::Reply> operator()(const worker::SetEndpoint& command) const {
        proxy.setEndpoint(command.endpoint);
        return worker::Done{};
    }
    std::optional<worker::Reply> operator()(const worker::Stop&) const {
        if (seams.ignoreStop) {
            return std::nullopt;
        }
        proxy.stop();
        return worker::Done{};
    }
};

void runWorker(WorkerLoop& loop, const Tell& tell, const ProxyWorkerSeams& seams) {
    pthread_setname_np(pthread_self(), "korvane-proxy");
    asio::io_context& io = loop.io;
    LocalProxy proxy(
        io, [&tell] { tell(worker::Rejected{}); }, LocalProxy::defaultHeadTimeout, seams.resolve);
    loop.serve = [&proxy, &tell, &seams](const worker::Request& request) {
        std::optional<worker::Reply> reply;
        try {
            reply = std::visit(Perform{proxy, seams}, request.command);
        } catch (const std::exception&) {
            // Every request is answered once: a command that could not be
            // carried out is answered as a malformed one is, with Done, the
            // protocol's empty answer.
            reply = worker::Done{};
        }
        if (reply) {
            tell(worker::Answer{request.number, std::move(*reply)});
        }
    };
    {
        auto work = asio::make_work_guard(io);
        // A handler that throws must not end the worker; only the owner's
        // stop of the loop does.
        for (;;) {
            try {
                runEventLoop(io);
                break;
            } catch (const std::exception&) {
            }
        }
    }
    // Requests still queued are not served. Close every socket, then let
    // the aborted operations finish while the proxy they belong to exists.
    loop.serve = nullptr;
    proxy.stop();
    io.restart();
    io.poll();
}

// Built outside the coroutines: g++ 12 frees an aggregate made inside a
// coroutine twice or from the wrong place.
worker::Command endpointCommand(const GatewayEndpoint& endpoint) {
    return worker::SetEndpoint{endpoint};
}

// Outside the coroutines for the same reason as endpointCommand.
void send(WorkerLoop& loop, std::int64_t number, worker::Command&& command) {
    asio::post(loop.io, [&loop, request = worker::Request{number, std::move(command)}] {
        if (loop.serve) {
            loop.serve(request);
        }
    });
}

} // namespace

struct ProxyIsolate::Worker {
    explicit Worker(std::uint64_t workerId) : id(workerId) {}

    const std::uint64_t id;
    WorkerLoop loop;
    std::thread thread;
    std::map<std::int64_t, std::shared_ptr<Answer>> pending;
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

    auto worker = std::make_unique<Worker>(nextWorkerId_++);
    Worker* self = worker.get();
    // The reports run on the UI thread only while this handle exists: the
    // context goes with it, and with the context the reports queued for it.
    Tell tell = [context = context_.get(), owner = this, id = self->id](worker::Report report) {
        QMetaObject::invokeMethod(
            context, [owner, id, report = std::move(report)] { owner->onReport(id, report); }, Qt::QueuedConnection);
    };
    worker->thread =
        std::thread([&loop = worker->loop, tell = std::move(tell), seams = seams_] { runWorker(loop, tell, seams); });
    worker_ = std::move(worker);

    const std::optional<worker::Reply> answer = co_await call(worker::Start{});
    if (worker_.get() != self) {
        throw ProxyWorkerException(std::string("The proxy worker ended before it started"));
    }
    const auto* listening = answer ? std::get_if<worker::Listening>(&*answer) : nullptr;
    if (listening == nullptr) {
        endWorker(true);
        const auto* failed = answer ? std::get_if<worker::CannotListen>(&*answer) : nullptr;
        throw ProxyWorkerException("The local proxy could not start" + (failed ? ": " + failed->reason : ""));
    }
    port_ = listening->port;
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
    co_await request(worker::Stop{}, stopGrace);
    // A start in the meantime has already ended this worker.
    if (worker_.get() == self) {
        endWorker(true);
    }
}

QCoro::Task<std::optional<worker::Reply>> ProxyIsolate::call(worker::Command command) {
    return request(std::move(command), std::nullopt);
}

QCoro::Task<std::optional<worker::Reply>> ProxyIsolate::request(worker::Command command,
                                                                std::optional<std::chrono::milliseconds> limit) {
    if (!worker_) {
        co_return std::nullopt;
    }
    const std::int64_t number = nextRequest_++;
    auto answer = std::make_shared<Answer>();
    worker_->pending.emplace(number, answer);
    if (limit) {
        QTimer::singleShot(*limit, Qt::PreciseTimer, context_.get(), [answer] { answer->complete(std::nullopt); });
    }
    send(worker_->loop, number, std::move(command));
    co_return co_await answer->wait();
}

void ProxyIsolate::onReport(std::uint64_t workerId, const worker::Report& report) {
    // Reports of a worker that has been ended are dropped.
    if (!worker_ || worker_->id != workerId) {
        return;
    }
    if (std::holds_alternative<worker::Rejected>(report)) {
        if (rejected_) {
            rejected_();
        }
        return;
    }
    const auto& [number, reply] = std::get<worker::Answer>(report);
    const auto found = worker_->pending.find(number);
    if (found == worker_->pending.end()) {
        return;
    }
    auto answer = found->second;
    worker_->pending.erase(found);
    answer->complete(reply);
}

void ProxyIsolate::endWorker(bool completePending) {
    std::unique_ptr<Worker> worker = std::move(worker_);
    port_.reset();
    if (!worker) {
        return;
    }
    worker->loop.io.stop();
    if (worker->thread.joinable()) {
        worker->thread.join();
    }
    if (!completePending) {
        return;
    }
    // Waiters may run on at once (and start a new worker), so the state is
    // settled before any of them resumes.
    auto pending = std::move(worker->pending);
    for (auto& [number, answer] : pending) {
        answer->complete(std::nullopt);
    }
}

} // namespace korvane
