#pragma once
// The stand-in's authenticating gateway: accepts the demo plans' logins and
// forwards their traffic, so that a local run connects end to end.

#include "app/data/json.h"

#include <memory>

namespace korvane::standin {

class DemoGateway final {
public:
    DemoGateway();
    ~DemoGateway();
    DemoGateway(const DemoGateway&) = delete;
    DemoGateway& operator=(const DemoGateway&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port); the port, or -1 when taken.
    int listen(int port);
    // [{"username" | "usernamePrefix", "password"}]: the logins to accept.
    void allow(const Json& logins);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace korvane::standin
