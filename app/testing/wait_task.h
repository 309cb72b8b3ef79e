#pragma once
// Runs the Qt event loop until a task has finished and gives its result or
// rethrows its failure (QCoro::waitFor of QCoro 0.8 never returns when the
// task throws).

#include <QCoreApplication>
#include <QCoroTask>

#include <exception>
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
QCoro::Task<> settle(QCoro::Task<T> task, TaskOutcome<std::conditional_t<std::is_void_v<T>, Nothing, T>>* outcome) {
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
    detail::TaskOutcome<std::conditional_t<std::is_void_v<T>, detail::Nothing, T>> outcome;
    auto settling = detail::settle(std::move(task), &outcome);
    while (!outcome.done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (outcome.failure) {
        std::rethrow_exception(outcome.failure);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome.value);
    }
}

} // namespace korvane::testing
