#include "app/state/serial_queue.h"

#include <exception>
#include <utility>

namespace korvane {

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
    std::exception_ptr failure;
    try {
        co_await step();
    } catch (...) {
        failure = std::current_exception();
    }
    mine->finish();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace korvane
