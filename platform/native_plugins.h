#pragma once
// The engine's two native plug-ins of this platform: the secure store (the
// platform store that the app's own store uses, on the channel
// "io.korvane.secure_storage") and the URL opener ("io.korvane.url_opener",
// web pages in the desktop's browser).

#include "engine/engine.h"

namespace korvane::platform {

inline constexpr const char* secureStoragePluginName = "SecureStoragePlugin";
inline constexpr const char* urlOpenerPluginName = "UrlOpenerPlugin";

// "read", "write", "delete" with a map {"key", "value"}; values are never
// part of an error.
void registerSecureStoragePlugin(engine::PluginRegistrar& registrar);
// "openUrl" with the address as text; only absolute http and https
// addresses are opened, anything else is the error "invalidUrl".
void registerUrlOpenerPlugin(engine::PluginRegistrar& registrar);

} // namespace korvane::platform
