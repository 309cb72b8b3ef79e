#include "tools/standin/demo_gateway.h"

namespace korvane::standin {

// Without the test gateway library the stand-in serves the API only and
// reports gateway port 0.
struct DemoGateway::State {};

DemoGateway::DemoGateway() : state_(std::make_unique<State>()) {}
DemoGateway::~DemoGateway() = default;

int DemoGateway::listen(int)
{
    return 0;
}

void DemoGateway::allow(const Json&) {}

} // namespace korvane::standin
