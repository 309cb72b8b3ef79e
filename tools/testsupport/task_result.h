#pragma once
// Runs a coroutine to its end on a local event loop and hands back its result
// or rethrows its failure. QCoro::waitFor of QCoro 0.8 needs a
// default-constructible result and never returns when the task throws.

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace korvane::testing {

template <typename T>
T taskResult(QCoro::Task<T> task) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (...) {
                failure = std::current_exception();
            }
        }());
        if (failure) {
            std::rethrow_exception(failure);
        }
    } else {
        std::optional<T> result;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                result.emplace(co_await std::move(task));
            } catch (...) {
                failure = std::current_exception();
            }
        }());
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(*result);
    }
}

} // namespace korvane::testing
