#pragma once
// Runs the Qt event loop until a task has finished and gives its result or
// rethrows its failure (QCoro::waitFor of QCoro 0.8 never returns when the
// task throws).

#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace korvane::testing {

namespace detail {

template <typename T>
struct TaskOutcome {
    bool done = false;
    std::exception_ptr failure;
    std::optional<T> value;
};

struct Nothing {};

template <typename T>
using OutcomeOf = TaskOutcome<std::conditional_t<std::is_void_v<T>, Nothing, T>>;

// Outcome points at an OutcomeOf<T>: a plain pointer where the caller
// outlives the task, a shared one where a bounded wait may give up on a
// task that still finishes later.
template <typename T, typename Outcome>
QCoro::Task<> settle(QCoro::Task<T> task, Outcome outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->done = true;
}

} // namespace detail

template <typename T>
T waitForTask(QCoro::Task<T> task) {
    const auto outcome = std::make_shared<detail::OutcomeOf<T>>();
    auto settling = detail::settle(std::move(task), outcome);
    while (!outcome->done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (outcome->failure) {
        std::rethrow_exception(outcome->failure);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->value);
    }
}

// For a task that must not hang: runs the event loop until it has finished
// or limit has passed, and tells which came first. A failure of the task is
// rethrown; one that has not finished is left to finish or not.
template <typename T>
bool finishesWithin(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    const auto outcome = std::make_shared<detail::OutcomeOf<T>>();
    auto settling = detail::settle(std::move(task), outcome);
    bool late = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&late] { late = true; });
    deadline.start(limit);
    while (!outcome->done && !late) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (outcome->failure) {
        std::rethrow_exception(outcome->failure);
    }
    return outcome->done;
}

} // namespace korvane::testing
