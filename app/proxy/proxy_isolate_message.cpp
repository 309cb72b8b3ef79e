/*
 * Builds, reads and compares IsolateMessage, a value that holds null, a boolean, an integer, text,
 * or a nested tuple or list of further messages. The readers do not convert: asked for a kind the
 * message does not hold, they return nullopt or a null pointer. Comparison goes by kind first and
 * then by content, down through nested items.
 */
#include "app/proxy/proxy_isolate_message.h"

#include <utility>

namespace korvane {

IsolateMessage IsolateMessage::tuple(std::vector<IsolateMessage> items) {
    IsolateMessage message;
    // Wrapped in Tuple because a list holds the same vector type; the wrapper keeps the two kinds
    // apart.
    message.value_ = Tuple{std::move(items)};
    return message;
}

IsolateMessage IsolateMessage::list(std::vector<IsolateMessage> items) {
    IsolateMessage message;
    message.value_ = List{std::move(items)};
    return message;
}

IsolateMessage::Kind IsolateMessage::kind() const {
    // Relies on Kind's enumerators standing in the same order as value_'s alternatives; reorder
    // both together.
    return static_cast<Kind>(value_.index());
}

std::optional<bool> IsolateMessage::toBool() const {
    if (const auto* value = std::get_if<bool>(&value_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<std::int64_t> IsolateMessage::toInt() const {
    if (const auto* value = std::get_if<std::int64_t>(&value_)) {
        return *value;
    }
    return std::nullopt;
}

// Points into this message, so the result must not outlive it or a change of its value.
const std::string* IsolateMessage::toText() const {
    return std::get_if<std::string>(&value_);
}

const std::vector<IsolateMessage>* IsolateMessage::toTuple() const {
    const auto* tuple = std::get_if<Tuple>(&value_);
    return tuple != nullptr ? &tuple->items : nullptr;
}

const std::vector<IsolateMessage>* IsolateMessage::toList() const {
    const auto* list = std::get_if<List>(&value_);
    return list != nullptr ? &list->items : nullptr;
}

bool operator==(const IsolateMessage& a, const IsolateMessage& b) {
    // A tuple and a list with equal items differ here. Equal kinds also mean that the pointers
    // dereferenced below are not null.
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
    case IsolateMessage::Kind::null:
        return true;
    case IsolateMessage::Kind::boolean:
        return a.toBool() == b.toBool();
    case IsolateMessage::Kind::integer:
        return a.toInt() == b.toInt();
    case IsolateMessage::Kind::text:
        return *a.toText() == *b.toText();
    case IsolateMessage::Kind::tuple:
        // The vectors compare their sizes, then each pair of items through this same operator, so
        // nesting is followed to its full depth.
        return *a.toTuple() == *b.toTuple();
    case IsolateMessage::Kind::list:
        return *a.toList() == *b.toList();
    }
    return false;
}

} // namespace korvane
