#pragma once
// The library's error value: a failure carrying its short reason text. No
// reason ever reaches a caller of the exports; they name the failed check.

#include <string>
#include <utility>
#include <variant>

namespace korvane::updater {

struct Error final {
    std::string reason;
};

template <class T = std::monostate>
class [[nodiscard]] Result final {
public:
    Result() requires std::is_same_v<T, std::monostate> : value_(std::monostate{}) {}
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : value_(std::move(error)) {}

    [[nodiscard]] bool ok() const { return std::holds_alternative<T>(value_); }
    [[nodiscard]] const T& value() const { return std::get<T>(value_); }
    [[nodiscard]] const std::string& reason() const { return std::get<Error>(value_).reason; }
    [[nodiscard]] Error error() const { return std::get<Error>(value_); }

private:
    std::variant<T, Error> value_;
};

using Status = Result<>;

} // namespace korvane::updater
