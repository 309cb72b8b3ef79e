// The desktop runner korvane_app: the update hook, one instance per login
// session, the main window hosting the app, and the event loop.

#include "app/version.h"
#include "engine/project.h"
#include "platform/activation_endpoint.h"
#include "platform/command_line.h"
#include "platform/session_lock.h"
#include "platform/update_hook.h"
#include "runner/app_window.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

// The stand-ins for reg and powershell beside the program come first, as
// the system's own commands would on Windows.
void putStandinsFirstOnPath() {
    const auto bin = korvane::engine::programFolder() / "bin";
    const char* path = std::getenv("PATH");
    const std::string value = bin.string() + (path && *path ? ":" + std::string(path) : std::string());
    ::setenv("PATH", value.c_str(), 1);
}

// The end of the login session arrives as SIGTERM or SIGHUP; the handler
// only writes to a pipe that the event loop reads.
int sessionEndPipe[2] = {-1, -1};

void onSessionEnd(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(sessionEndPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    // 1. Before anything else, the single-instance check included: the
    // update framework's lifecycle launches end inside the hook.
    korvane::platform::runUpdateHook();
    // The end of the session from here on is kept for the window, which
    // sends "shutdown" once it exists: the default action would end the
    // process before the app has restored the system proxy.
    const bool sessionEndHeard = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sessionEndPipe) == 0;
    if (sessionEndHeard) {
        struct sigaction action {};
        action.sa_handler = onSessionEnd;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
    }
    // 2, 3. A debug console and COM have no counterpart here.

    // 4, 5. The engine project and the entry arguments.
    korvane::engine::EngineProject project("data");
    const auto arguments = korvane::platform::commandLineArgumentsUtf8();

    // 6. One instance per login session.
    korvane::platform::SessionLock lock("KorvaneProxyApp");
    if (lock.state() == korvane::platform::SessionLock::State::failed) {
        return 1;
    }
    if (lock.state() == korvane::platform::SessionLock::State::heldElsewhere) {
        korvane::platform::ActivationEndpoint::send(lock.folders().front(),
                                                    QString::fromUtf8(korvane::runner::windowClass),
                                                    korvane::runner::activationMessage);
        return 0;
    }

    putStandinsFirstOnPath();
    QApplication::setOrganizationName(text(korvane::version::company));
    QApplication::setApplicationName(text(korvane::version::product));
    QApplication::setApplicationVersion(text(korvane::version::fullVersion));
    QApplication::setDesktopFileName(text(korvane::version::internalName));
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/runner/korvane.svg")));

    // 7. The main window, hidden until the app's first frame.
    project.setEntryArguments(arguments);
    korvane::runner::AppWindow window(project, lock.folders());
    if (!window.createNativeWindow(QStringLiteral("Korvane"), QPoint(10, 10), QSize(1280, 720))) {
        return 1;
    }

    if (sessionEndHeard) {
        auto* notifier = new QSocketNotifier(sessionEndPipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
            char byte = 0;
            [[maybe_unused]] const auto read = ::read(sessionEndPipe[0], &byte, 1);
            window.endSession();
        });
    }

    // 8. The window's destruction ends the loop.
    window.setQuitOnDestroy(true);
    application.exec();
    // 9.
    return 0;
}
