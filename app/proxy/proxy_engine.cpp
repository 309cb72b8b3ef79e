#include "app/proxy/proxy_engine.h"

namespace korvane {

ProxyEngine::ProxyEngine(QObject* parent) : QObject(parent) {}

ProxyEngine::~ProxyEngine() = default;

} // namespace korvane
