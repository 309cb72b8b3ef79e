#pragma once
// Test helper: runs a task to its end and passes its failure on. QCoro's own
// waitFor never returns when the task throws.

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace korvane::testing {

template <typename T>
T await(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    auto run = [](QCoro::Task<T> inner, std::exception_ptr& caught) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await inner;
        } catch (...) {
            caught = std::current_exception();
        }
        co_return std::nullopt;
    };
    std::optional<T> result = QCoro::waitFor(run(std::move(task), failure));
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

} // namespace korvane::testing
