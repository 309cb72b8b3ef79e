#pragma once
// Runs asynchronous steps one at a time, in the order they were queued.

#include <QCoro/QCoroTask>
#include <QObject>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace korvane {

// Each step starts when the one before it has finished, whether that one
// succeeded or failed, and never before the next turn of the event loop, so
// whatever the caller does right after queueing happens first. A caller gets
// its own step's outcome; a failing step never stops the queue.
class SerialQueue final {
public:
    using Step = std::function<QCoro::Task<>()>;

    QCoro::Task<> run(Step step);

    // No step is waiting or running.
    [[nodiscard]] bool idle() const { return !tail_ || tail_->done; }

private:
    // One queued step; the next one waits until it is done.
    struct Link {
        bool done = false;
        std::vector<std::coroutine_handle<>> waiters;

        // The awaiter holds only a pointer: g++ 12 may copy an awaited object.
        struct Awaiter {
            Link* link;
            [[nodiscard]] bool await_ready() const noexcept { return link->done; }
            void await_suspend(std::coroutine_handle<> waiter) const { link->waiters.push_back(waiter); }
            void await_resume() const noexcept {}
        };
        [[nodiscard]] Awaiter operator co_await() noexcept { return Awaiter{this}; }
        void finish();
    };

    std::shared_ptr<Link> tail_;
    // Steps resume through the event loop only while the queue exists.
    QObject context_;
};

} // namespace korvane
