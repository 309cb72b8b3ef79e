#pragma once
// A list that arrives asynchronously, loaded once per key: the last value
// stays while a newer key loads, and a failed load reads as no value.

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace korvane {

template <typename T>
class AsyncValue final {
public:
    using Load = std::function<QCoro::Task<T>()>;

    // `changed` runs after every load that ends and still counts.
    explicit AsyncValue(std::function<void()> changed) : state_(std::make_shared<State>()) {
        state_->changed = std::move(changed);
    }
    ~AsyncValue() { state_->changed = nullptr; }
    AsyncValue(const AsyncValue&) = delete;
    AsyncValue& operator=(const AsyncValue&) = delete;

    // Starts `load` unless the current load has this key; false when it kept
    // it. Without `keepLast` the new key starts with no value.
    bool use(const QString& key, const Load& load, bool keepLast = true) {
        if (state_->key == key) {
            return false;
        }
        state_->key = key;
        if (!keepLast) {
            state_->value.reset();
        }
        state_->loading = true;
        // A load that ends at once is read by the caller, which is building.
        state_->starting = true;
        run(state_, ++state_->generation, load);
        state_->starting = false;
        return true;
    }

    [[nodiscard]] const std::optional<T>& value() const { return state_->value; }
    // True until the load of the current key has ended.
    [[nodiscard]] bool loading() const { return state_->loading; }
    [[nodiscard]] const std::optional<QString>& key() const { return state_->key; }

private:
    struct State {
        std::optional<QString> key;
        std::optional<T> value;
        bool loading = false;
        bool starting = false;
        quint64 generation = 0;
        std::function<void()> changed;
    };

    // The load outlives this object when it is dropped mid-way; it then only
    // finds its state unused and ends.
    static QCoro::Task<> run(std::shared_ptr<State> state, quint64 generation, Load load) {
        std::optional<T> result;
        try {
            result.emplace(co_await load());
        } catch (...) {
        }
        if (state->generation != generation || !state->changed) {
            co_return;
        }
        state->value = std::move(result);
        state->loading = false;
        if (!state->starting) {
            state->changed();
        }
    }

    std::shared_ptr<State> state_;
};

} // namespace korvane
