#pragma once
// The values exchanged with the proxy worker: null, bool, int, text and
// tuples and lists of those, always copied from one thread to the other.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvane {

class IsolateMessage final {
public:
    enum class Kind { null, boolean, integer, text, tuple, list };

    IsolateMessage() = default; // null
    IsolateMessage(std::nullptr_t) {}
    IsolateMessage(bool value) : value_(value) {}
    IsolateMessage(int value) : value_(std::int64_t{value}) {}
    IsolateMessage(std::int64_t value) : value_(value) {}
    IsolateMessage(std::string value) : value_(std::move(value)) {}
    IsolateMessage(const char* value) : value_(std::string(value)) {}

    // A fixed-length record of positional values, such as ("start",).
    [[nodiscard]] static IsolateMessage tuple(std::vector<IsolateMessage> items);
    [[nodiscard]] static IsolateMessage list(std::vector<IsolateMessage> items);

    [[nodiscard]] Kind kind() const;
    [[nodiscard]] bool isNull() const { return kind() == Kind::null; }

    // The value when it has that kind, else none (an int is never a bool).
    [[nodiscard]] std::optional<bool> toBool() const;
    [[nodiscard]] std::optional<std::int64_t> toInt() const;
    [[nodiscard]] const std::string* toText() const;
    [[nodiscard]] const std::vector<IsolateMessage>* toTuple() const;
    [[nodiscard]] const std::vector<IsolateMessage>* toList() const;

    friend bool operator==(const IsolateMessage& a, const IsolateMessage& b);

private:
    struct Tuple {
        std::vector<IsolateMessage> items;
    };
    struct List {
        std::vector<IsolateMessage> items;
    };

    std::variant<std::monostate, bool, std::int64_t, std::string, Tuple, List> value_;
};

} // namespace korvane
