/*
 * Reads the theme value from the registry file and writes it to an X11 window property as text.
 * The watcher runs the same read and write once at construction and again on each change of the
 * file or its folder. When the value cannot be read or there is no X11 connection, the window is
 * left as it is.
 */
#include "platform/title_bar_theme.h"

#include "platform/registry.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstring>
#include <string>

namespace korvane::platform {

namespace {

constexpr const char* personalize = R"(Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)";

// Asks the server for the atom and waits for the reply; the 0 has it created if it does not exist
// yet. A failed request gives a null reply, which becomes XCB_ATOM_NONE, and free accepts null.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

} // namespace

std::optional<bool> appsUseDarkTheme() {
    const auto value = readRegistryDword(personalize, "AppsUseLightTheme");
    if (!value) {
        return std::nullopt;
    }
    return *value == 0;
}

void applyTitleBarTheme(QWindow& window) {
    const auto dark = appsUseDarkTheme();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!dark || x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t variant = atom(connection, "_GTK_THEME_VARIANT");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    const char* text = *dark ? "dark" : "light";
    // Format 8 counts the length in bytes, so "dark" is sent as 4 without its terminator.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), variant, utf8, 8,
                        static_cast<std::uint32_t>(std::strlen(text)), text);
    // xcb queues requests, so without the flush the change could sit unsent.
    xcb_flush(connection);
}

TitleBarThemeWatcher::TitleBarThemeWatcher(QWindow& window, QObject* parent) : QObject(parent), window_(&window) {
    // The stand-in rewrites its file by renaming a new one over it: watch
    // the folder as well, and the file again after each change.
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &TitleBarThemeWatcher::watch);
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &TitleBarThemeWatcher::watch);
    watch();
}

void TitleBarThemeWatcher::watch() {
    const auto file = QString::fromStdString(RegistryFile::defaultPath().string());
    const auto folder = QString::fromStdString(RegistryFile::defaultPath().parent_path().string());
    // The watcher drops a file that is removed or renamed over, so the path has to be added again
    // to see the next change.
    if (!watcher_.files().contains(file)) {
        watcher_.addPath(file);
    }
    if (!watcher_.directories().contains(folder)) {
        watcher_.addPath(folder);
    }
    // Null once the window is destroyed, as the watcher may outlive it.
    if (window_) {
        applyTitleBarTheme(*window_);
    }
}

} // namespace korvane::platform
