#pragma once
// The stand-in service's demo account: one user with plans of both kinds in
// several workspaces, their usage, gateway configuration and network lists.

#include "app/base/json.h"
#include "tools/testsupport/test_gateway.h"

#include <string>

namespace korvane::standin {

// The one API key the stand-in accepts.
inline constexpr char demoApiKey[] = "KorvaneDemoKey0123456789abcdefABCDEF";
// The gateway password of every demo plan.
inline constexpr char demoGatewayPassword[] = "demo-gateway-pass";

class DemoData final {
public:
    // gatewayPort: where the demo gateway listens, written into the plans.
    explicit DemoData(int gatewayPort);

    [[nodiscard]] const Json& user() const { return user_; }
    [[nodiscard]] const Json& memberships() const { return memberships_; }
    [[nodiscard]] const Json& usage() const { return usage_; }
    [[nodiscard]] const Json& proxyConfig() const { return proxyConfig_; }
    // A country's network list (a bare list; empty for unknown countries).
    [[nodiscard]] Json asns(const std::string& country) const;
    // Where the demo plans' user names leave the gateway: an ISP address from
    // its own country, a residential plan without a country from one picked
    // for its session.
    [[nodiscard]] testing::GatewayExits gatewayExits() const;

private:
    Json user_;
    Json memberships_;
    Json usage_;
    Json proxyConfig_;
    Json asns_;
};

} // namespace korvane::standin
