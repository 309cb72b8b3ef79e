#pragma once
// Awaiting a task to its end whatever it does, for code that goes on after a
// failure and decides later what it means.

#include <QCoro/QCoroTask>

#include <exception>

namespace korvane {

// A task's failure, or none. (A task cannot yield a bare exception_ptr:
// QCoro keeps its own failure in the same place.)
struct Outcome {
    std::exception_ptr failure;
};

// The task is awaited to its end either way.
inline QCoro::Task<Outcome> failureOf(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (...) {
        co_return Outcome{std::current_exception()};
    }
    co_return Outcome{};
}

// Queued behind other steps, it ends when they have.
inline QCoro::Task<> nothingToDo() {
    co_return;
}

} // namespace korvane
