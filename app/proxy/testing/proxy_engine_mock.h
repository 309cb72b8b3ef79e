#pragma once
// A GMock stand-in for the proxy engine, for tests of its users; emit
// rejected() on it to play a gateway refusal.

#include "app/proxy/local_proxy.h"
#include "app/proxy/proxy_engine.h"

#include <gmock/gmock.h>

namespace korvane {

class MockProxyEngine final : public ProxyEngine {
public:
    MOCK_METHOD(QCoro::Task<void>, apply, (GatewayEndpoint endpoint), (override));
    MOCK_METHOD(QCoro::Task<void>, clear, (), (override));
    MOCK_METHOD(QCoro::Task<void>, recover, (), (override));
    MOCK_METHOD(QCoro::Task<ExitInfo>, checkExit, (), (override));
    MOCK_METHOD(std::optional<int>, port, (), (const, override));
};

} // namespace korvane
