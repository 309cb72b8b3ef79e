#pragma once
// Blocking waits on tasks for tests. QCoro::waitFor never returns when the
// task fails (its nested loop is never quit); these rethrow the failure.

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace korvane::testing {

template <typename T>
T await(QCoro::Task<T> task) {
    std::exception_ptr failure;
    std::optional<T> result;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await task);
        } catch (...) {
            failure = std::current_exception();
        }
    }());
    if (failure) {
        std::rethrow_exception(failure);
    }
    return std::move(*result);
}

inline void await(QCoro::Task<> task) {
    std::exception_ptr failure;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
    }());
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace korvane::testing
