#include "app/state/serial_queue.h"

#include <QMetaObject>

#include <exception>
#include <utility>

namespace korvane {

namespace {

// Resumes the awaiting coroutine from the event loop, unless the context is
// gone by then.
struct NextTurn {
    QObject* context;
    [[nodiscard]] bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) const {
        QMetaObject::invokeMethod(
            context, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

} // namespace

void SerialQueue::Link::finish() {
    done = true;
    // A resumed waiter may queue more steps; take the list first.
    auto resumed = std::exchange(waiters, {});
    for (auto waiter : resumed) {
        waiter.resume();
    }
}

QCoro::Task<> SerialQueue::run(Step step) {
    auto previous = std::exchange(tail_, std::make_shared<Link>());
    const auto mine = tail_;
    if (previous) {
        co_await *previous;
    }
    co_await NextTurn{&context_};
    std::exception_ptr failure;
    try {
        auto running = step();
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    mine->finish();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace korvane
