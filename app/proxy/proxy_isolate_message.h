#pragma once
// The messages between the proxy worker and its owner: typed records,
// copied from one thread to the other, with the commands and fields of the
// worker's protocol in their order. A request carries its number and its
// answer the same number.

#include "app/proxy/local_proxy.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace korvane::worker {

// Start the local proxy; answered with Listening or CannotListen.
struct Start {};
// Set the endpoint, or clear it (everything goes direct); answered Done.
struct SetEndpoint {
    std::optional<GatewayEndpoint> endpoint;
};
// Stop the local proxy; answered Done.
struct Stop {};

using Command = std::variant<Start, SetEndpoint, Stop>;

struct Request {
    std::int64_t number;
    Command command;
};

struct Done {};
struct Listening {
    int port;
};
struct CannotListen {
    std::string reason;
};

using Reply = std::variant<Done, Listening, CannotListen>;

struct Answer {
    std::int64_t number;
    Reply reply;
};

// Unasked: the gateway answered 407 to a proxy login.
struct Rejected {};

// What the worker sends its owner.
using Report = std::variant<Answer, Rejected>;

} // namespace korvane::worker
