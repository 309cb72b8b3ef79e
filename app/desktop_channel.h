#pragma once
// The desktop channel between the runner and the app, spelled once for both
// sides: its name, its methods, the keys of the "connection" arguments and
// the error codes of an answer. Header-only (target korvane_desktop_channel),
// so the runner takes nothing else of the app.

namespace korvane::desktopChannel {

inline constexpr const char* name = "io.korvane.desktop";

// App to runner, on every change of the connection state.
inline constexpr const char* connectionMethod = "connection";
// Runner to app: the menu's "Connect"/"Disconnect", and a quit or the end of
// the session (the app answers once the proxy settings are restored).
inline constexpr const char* toggleConnectionMethod = "toggleConnection";
inline constexpr const char* shutdownMethod = "shutdown";

// The "connection" arguments: the translated status text, and the
// untranslated flags.
inline constexpr const char* statusKey = "status";
inline constexpr const char* connectedKey = "connected";
inline constexpr const char* canConnectKey = "canConnect";

// A failed "shutdown": the app refused (an update is being prepared), or
// the proxy settings were not restored. The message is the failure's own.
inline constexpr const char* refusedCode = "refused";
inline constexpr const char* restoreFailedCode = "restoreFailed";
// The runner's answer to a "connection" without its arguments.
inline constexpr const char* missingStateCode = "state";

} // namespace korvane::desktopChannel
