#include "runner/testing/desktop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace korvane::testing {

namespace {

// One short-lived connection per question: the test keeps no X state.
struct Connection {
    explicit Connection(const QString& display) : c(xcb_connect(display.toLocal8Bit().constData(), nullptr)) {}
    ~Connection() { xcb_disconnect(c); }
    [[nodiscard]] bool ok() const { return xcb_connection_has_error(c) == 0; }
    [[nodiscard]] xcb_atom_t atom(const char* name) const {
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    }
    [[nodiscard]] xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
    xcb_connection_t* c;
};

// Waits until the program has its role, throwing once it ends without.
void awaitRole(QProcess& process, const std::function<bool()>& taken, const char* failure) {
    if (!eventually([&] { return taken() || process.state() == QProcess::NotRunning; }) || !taken()) {
        const std::string state = process.state() == QProcess::NotRunning
                                      ? "it ended with " + std::to_string(process.exitCode())
                                      : std::string("still running");
        throw std::runtime_error(std::string(failure) + " (" + state +
                                 "): " + process.readAll().trimmed().toStdString());
    }
}

} // namespace

bool eventually(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

Desktop::Desktop() {
    // Xvfb picks a free display and names it on its output once it is ready.
    // Without -noreset the server starts over each time its last client
    // leaves - here every short-lived question - and drops whoever connects
    // meanwhile: openbox or the app then fail to open the display.
    xvfb_.start(u"Xvfb"_qs, {u"-displayfd"_qs, u"1"_qs, u"-noreset"_qs, u"-screen"_qs, u"0"_qs, u"1600x1000x24"_qs,
                             u"-nolisten"_qs, u"tcp"_qs});
    QByteArray out;
    while (!out.contains('\n') && xvfb_.state() != QProcess::NotRunning && xvfb_.waitForReadyRead(60'000)) {
        out += xvfb_.readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = u":"_qs + QString::fromLatin1(out.trimmed());
}

Desktop::~Desktop() {
    for (auto* process : {&trayHost_, &windowManager_}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10'000);
        }
    }
    // Asked to end, Xvfb removes its socket file.
    xvfb_.terminate();
    if (!xvfb_.waitForFinished(10'000)) {
        xvfb_.kill();
        xvfb_.waitForFinished(10'000);
    }
}

QProcessEnvironment Desktop::environment() const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_qs, display_);
    env.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
    // No OpenGL: Xvfb's GLX is mesa's software driver, whose unload on some
    // machines leaves a block that LeakSanitizer reports from a module that
    // is gone (so no suppression can name it). Without GL the engine's probe
    // finds no driver and takes the software renderer, as it does with mesa's.
    env.insert(u"QT_XCB_GL_INTEGRATION"_qs, u"none"_qs);
    return env;
}

void Desktop::start(QProcess& process, const QString& program, const QStringList& arguments) const {
    process.setProcessEnvironment(environment());
    // Kept for the error when the program gives up: openbox says why on its
    // standard output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(30'000)) {
        throw std::runtime_error(("could not start " + program).toStdString());
    }
}

bool Desktop::rootHasProperty(const char* property) const {
    Connection x(display_);
    if (!x.ok()) {
        return false;
    }
    auto* reply =
        xcb_get_property_reply(x.c, xcb_get_property(x.c, 0, x.root(), x.atom(property), XCB_ATOM_ANY, 0, 1), nullptr);
    const bool present = reply != nullptr && reply->type != XCB_ATOM_NONE;
    std::free(reply);
    return present;
}

std::optional<QRect> Desktop::outerGeometry(const QString& id) const {
    bool numeric = false;
    const auto window = static_cast<xcb_window_t>(id.toULong(&numeric));
    Connection x(display_);
    if (!numeric || !x.ok()) {
        return std::nullopt;
    }
    auto* geometry = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, window), nullptr);
    auto* place = xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, window, x.root(), 0, 0), nullptr);
    auto* extents = xcb_get_property_reply(
        x.c, xcb_get_property(x.c, 0, window, x.atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
    std::optional<QRect> outer;
    if (geometry != nullptr && place != nullptr) {
        // left, right, top, bottom; none without a frame
        std::uint32_t frame[4] = {0, 0, 0, 0};
        if (extents != nullptr && extents->format == 32 && xcb_get_property_value_length(extents) == 16) {
            std::memcpy(frame, xcb_get_property_value(extents), sizeof frame);
        }
        const auto left = static_cast<int>(frame[0]);
        const auto top = static_cast<int>(frame[2]);
        outer = QRect(place->dst_x - left, place->dst_y - top, geometry->width + left + static_cast<int>(frame[1]),
                      geometry->height + top + static_cast<int>(frame[3]));
    }
    std::free(geometry);
    std::free(place);
    std::free(extents);
    return outer;
}

void Desktop::startWindowManager() {
    start(windowManager_, u"openbox"_qs, {u"--sm-disable"_qs});
    awaitRole(
        windowManager_, [this] { return rootHasProperty("_NET_SUPPORTING_WM_CHECK"); },
        "openbox did not take over the display");
}

bool Desktop::trayHostPresent() const {
    Connection x(display_);
    if (!x.ok()) {
        return false;
    }
    auto* reply =
        xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, x.atom("_NET_SYSTEM_TRAY_S0")), nullptr);
    const bool owned = reply != nullptr && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

void Desktop::startTrayHost() {
    start(trayHost_, u"trayer"_qs,
          {u"--edge"_qs, u"top"_qs, u"--align"_qs, u"right"_qs, u"--widthtype"_qs, u"request"_qs, u"--height"_qs,
           u"32"_qs});
    awaitRole(
        trayHost_, [this] { return trayHostPresent(); }, "trayer did not take the notification area");
}

void Desktop::stopTrayHost() {
    trayHost_.kill();
    trayHost_.waitForFinished(10'000);
    eventually([this] { return !trayHostPresent(); });
}

QString Desktop::xdotool(const QStringList& arguments) const {
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(u"xdotool"_qs, arguments);
    process.waitForFinished(30'000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

std::vector<QString> Desktop::windows(const QString& namePattern, bool onlyVisible) const {
    QStringList arguments{u"search"_qs};
    if (onlyVisible) {
        arguments << u"--onlyvisible"_qs;
    }
    arguments << u"--name"_qs << namePattern;
    std::vector<QString> found;
    for (const auto& id : xdotool(arguments).split(u'\n', Qt::SkipEmptyParts)) {
        found.push_back(id.trimmed());
    }
    return found;
}

QString Desktop::activeWindow() const {
    return xdotool({u"getactivewindow"_qs});
}

bool Desktop::dockedInTrayHost(const QString& id) const {
    const qint64 host = trayHost_.processId();
    Connection x(display_);
    bool parsed = false;
    auto window = static_cast<xcb_window_t>(id.toUInt(&parsed));
    if (host <= 0 || !x.ok() || !parsed) {
        return false;
    }
    const xcb_atom_t pid = x.atom("_NET_WM_PID");
    // Up from the icon: trayer's own window names its process.
    for (int depth = 0; depth < 16; ++depth) {
        auto* tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, window), nullptr);
        const xcb_window_t parent = tree != nullptr ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
        std::free(tree);
        if (parent == XCB_WINDOW_NONE || parent == x.root()) {
            return false;
        }
        auto* owner =
            xcb_get_property_reply(x.c, xcb_get_property(x.c, 0, parent, pid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool hosts = owner != nullptr && xcb_get_property_value_length(owner) == 4 &&
                           *static_cast<const std::uint32_t*>(xcb_get_property_value(owner)) == host;
        std::free(owner);
        if (hosts) {
            return true;
        }
        window = parent;
    }
    return false;
}

std::optional<QString> Desktop::chooseTrayMenuItem(const QString& windowClass, MenuItem item) const {
    const auto programWindows = [&] {
        return xdotool({u"search"_qs, u"--onlyvisible"_qs, u"--class"_qs, windowClass})
            .split(u'\n', Qt::SkipEmptyParts);
    };
    QStringList icons;
    QStringList shown;
    // The icon is the program's small window that trayer placed at its edge;
    // a window that docked earlier may still be there beside it.
    if (!eventually([&] {
            shown = programWindows();
            icons.clear();
            for (const auto& id : shown) {
                const auto geometry = xdotool({u"getwindowgeometry"_qs, id});
                if (!geometry.contains(u"1280x720"_qs) && geometry.contains(u"Position: 15"_qs) &&
                    dockedInTrayHost(id)) {
                    icons.append(id);
                }
            }
            return !icons.isEmpty();
        })) {
        return u"no notification-area icon"_qs;
    }
    // A click that reaches the icon while a loaded machine is still mapping
    // it can be lost: one that opens no menu is sent again, to the next
    // docked window in turn.
    const auto menuShown = [&] {
        const auto now = programWindows();
        return std::any_of(now.begin(), now.end(), [&](const QString& id) { return !shown.contains(id); });
    };
    bool opened = false;
    for (int click = 0; click < 3 * icons.size() && !opened; ++click) {
        xdotool({u"mousemove"_qs, u"--window"_qs, icons[click % icons.size()], u"8"_qs, u"8"_qs, u"click"_qs, u"3"_qs});
        opened = eventually(menuShown, 30'000);
    }
    if (!opened) {
        return u"the menu did not open"_qs;
    }
    QStringList menu = programWindows();
    menu.removeIf([&](const QString& id) { return shown.contains(id); });
    xdotool({u"key"_qs, item == MenuItem::last ? u"Up"_qs : u"Down"_qs, u"Return"_qs});
    // Until the menu has gone it holds the keyboard: a key meant for the
    // window next would reach the menu instead.
    if (!eventually([&] {
            const auto now = programWindows();
            return std::none_of(menu.begin(), menu.end(), [&](const QString& id) { return now.contains(id); });
        })) {
        return u"the menu did not close"_qs;
    }
    return std::nullopt;
}

} // namespace korvane::testing
