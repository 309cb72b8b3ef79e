// The composition root's factory, apart so that the engine links without the
// platform's system proxy (tests give it their own).
#include "app/proxy/proxy_engine.h"

#include "app/proxy/proxy_isolate.h"
#include "app/proxy/system_proxy.h"

#include <utility>

namespace korvane {

std::unique_ptr<ProxyEngine> ProxyEngine::forPlatform(PersistentStore& store, ExitLookup lookup) {
    return std::make_unique<LocalProxyEngine>(SystemProxy::forPlatform(store), std::move(lookup));
}

} // namespace korvane
