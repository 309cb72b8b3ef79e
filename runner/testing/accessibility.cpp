/*
 * Starts a private D-Bus session bus and the AT-SPI launcher on it, then reads the accessible
 * elements of the programs that joined. The constructor goes step by step: the session bus prints
 * its address, the launcher gets that address, and the launcher's service names the accessibility
 * bus that a11y_ connects to. environment() passes the same session address to programs under
 * test, so they must be started with it to be seen. elements() walks the tree from the registry's
 * root, one level per round of asynchronous calls, then sorts the finds and makes their places
 * relative to their windows.
 */
#include "runner/testing/accessibility.h"

#include "runner/testing/desktop.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusPendingCall>
#include <QUuid>

#include <algorithm>

#include <stdexcept>

namespace korvane::testing {

namespace {

constexpr auto accessibleInterface = "org.a11y.atspi.Accessible";
constexpr int callTimeoutMs = 30'000;
// Deep enough for the view's nesting, short of a cycle that a bad bridge could make.
constexpr int maxDepth = 200;
constexpr unsigned screenCoordinates = 0;
// This and stateVisible are bit positions in the state set that elements() puts together, not
// masks.
constexpr unsigned stateShowing = 25;
constexpr unsigned stateVisible = 30;

struct Reference {
    QString service;
    QString path;
};

// Blocks until the answer comes or the timeout passes. A failure comes back as a message of
// another type than ReplyMessage, so callers check the type before they read arguments.
QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path, const char* interface,
                  const char* method, const QVariantList& arguments = {}) {
    auto message =
        QDBusMessage::createMethodCall(service, path, QString::fromLatin1(interface), QString::fromLatin1(method));
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, callTimeoutMs);
}

// Reads an array of (service, object path) structures. The const reference matters: it selects
// QDBusArgument's reading overloads, as the non-const ones write.
std::vector<Reference> readReferences(const QDBusArgument& argument) {
    std::vector<Reference> out;
    argument.beginArray();
    while (!argument.atEnd()) {
        Reference child;
        QDBusObjectPath childPath;
        argument.beginStructure();
        argument >> child.service >> childPath;
        argument.endStructure();
        child.path = childPath.path();
        out.push_back(child);
    }
    argument.endArray();
    return out;
}

// A failed call gives the same empty result as an element without children. elements() uses this
// for the registry's root only and asks the deeper levels asynchronously.
std::vector<Reference> children(const QDBusConnection& bus, const QString& service, const QString& path) {
    const auto reply = call(bus, service, path, accessibleInterface, "GetChildren");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return readReferences(reply.arguments().first().value<QDBusArgument>());
}

} // namespace

// Qt keeps D-Bus connections by name for the whole process, so the random part lets several
// instances live side by side.
AccessibilityBus::AccessibilityBus(const QProcessEnvironment& desktop)
    : desktop_(desktop), connectionName_(u"korvane-a11y-"_qs + QUuid::createUuid().toString(QUuid::Id128)) {
    sessionBus_.setProcessEnvironment(desktop_);
    sessionBus_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With --nofork the daemon stays the child that QProcess watches and can end; descriptor 1 is
    // the standard output read below.
    sessionBus_.start(u"dbus-daemon"_qs, {u"--session"_qs, u"--nofork"_qs, u"--nopidfile"_qs, u"--print-address=1"_qs});
    QByteArray out;
    // The address may arrive in pieces, so only the newline marks it complete. The loop also ends
    // when the daemon exits or stays silent for 60 seconds.
    while (!out.contains('\n') && sessionBus_.state() != QProcess::NotRunning && sessionBus_.waitForReadyRead(60'000)) {
        out += sessionBus_.readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        throw std::runtime_error("the session bus did not start");
    }
    sessionAddress_ = QString::fromLatin1(out.trimmed());

    auto env = desktop_;
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, sessionAddress_);
    launcher_.setProcessEnvironment(env);
    launcher_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher_.setStandardOutputFile(QProcess::nullDevice());
    launcher_.start(u"/usr/libexec/at-spi-bus-launcher"_qs, {u"--launch-immediately"_qs});
    if (!launcher_.waitForStarted(30'000)) {
        throw std::runtime_error("could not start at-spi-bus-launcher");
    }

    // A second connection under its own name, needed just to ask for the accessibility bus's
    // address.
    auto session = QDBusConnection::connectToBus(sessionAddress_, connectionName_ + u"-session"_qs);
    QString address;
    // Asking before the launcher holds its name would make the bus start a second one.
    eventually([&] {
        // True stops the waiting: an ended launcher will never register the name. The result of
        // eventually() can be ignored, since an empty address covers both that case and a timeout.
        if (!session.interface()->isServiceRegistered(u"org.a11y.Bus"_qs).value()) {
            return launcher_.state() == QProcess::NotRunning;
        }
        const auto reply = call(session, u"org.a11y.Bus"_qs, u"/org/a11y/bus"_qs, "org.a11y.Bus", "GetAddress");
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            address = reply.arguments().first().toString();
        }
        return !address.isEmpty() || launcher_.state() == QProcess::NotRunning;
    });
    QDBusConnection::disconnectFromBus(connectionName_ + u"-session"_qs);
    if (address.isEmpty()) {
        throw std::runtime_error("the accessibility bus did not come up");
    }
    a11y_ = QDBusConnection::connectToBus(address, connectionName_);
    if (!a11y_->isConnected()) {
        throw std::runtime_error("could not join the accessibility bus");
    }
}

AccessibilityBus::~AccessibilityBus() {
    // The held connection goes first, then its name in Qt's registry, and both before the buses
    // are stopped.
    a11y_.reset();
    QDBusConnection::disconnectFromBus(connectionName_);
    // The launcher is a client of the session bus, so it ends before the bus does.
    for (auto* process : {&launcher_, &sessionBus_}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(10'000)) {
                process->kill();
                process->waitForFinished(10'000);
            }
        }
    }
}

QProcessEnvironment AccessibilityBus::environment() const {
    auto env = desktop_;
    // Replaces any session address inherited through desktop_, which keeps the program off the
    // user's own bus.
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_qs, sessionAddress_);
    env.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_qs, u"1"_qs);
    return env;
}

std::vector<AccessibleElement> AccessibilityBus::elements() const {
    const auto& bus = *a11y_;
    const auto send = [&](const Reference& at, const char* interface, const char* method,
                          const QVariantList& arguments = {}) {
        auto message = QDBusMessage::createMethodCall(at.service, at.path, QString::fromLatin1(interface),
                                                      QString::fromLatin1(method));
        message.setArguments(arguments);
        return bus.asyncCall(message, callTimeoutMs);
    };
    struct Node {
        Reference at;
        // For example, {0, 2, 1} is the second child of the third child of the first application.
        // The length tells the level: 1 for an application, 2 for its top-level windows.
        std::vector<int> order; // child indexes from the root: tree order
    };
    struct Pending {
        Node node;
        QDBusPendingCall state, name, role, extents, children;
    };
    struct Found {
        std::vector<int> order;
        AccessibleElement element;
    };

    std::vector<Node> level;
    int index = 0;
    for (const auto& application :
         children(bus, u"org.a11y.atspi.Registry"_qs, u"/org/a11y/atspi/accessible/root"_qs)) {
        level.push_back({application, {index++}});
    }
    // One level at a time, every question of a level in flight at once:
    // the programs answer without a round trip per question.
    std::vector<Found> found;
    for (int depth = 0; !level.empty() && depth < maxDepth; ++depth) {
        std::vector<Pending> pending;
        pending.reserve(level.size());
        for (auto& node : level) {
            pending.push_back(
                {node, send(node.at, accessibleInterface, "GetState"),
                 send(node.at, "org.freedesktop.DBus.Properties", "Get",
                      {QString::fromLatin1(accessibleInterface), u"Name"_qs}),
                 send(node.at, accessibleInterface, "GetRole"),
                 send(node.at, "org.a11y.atspi.Component", "GetExtents", {QVariant::fromValue(screenCoordinates)}),
                 send(node.at, accessibleInterface, "GetChildren")});
        }
        std::vector<Node> next;
        for (auto& p : pending) {
            // All calls of the level are already sent, so waiting for them in turn costs about as
            // long as the slowest answer.
            for (auto* call : {&p.state, &p.name, &p.role, &p.extents, &p.children}) {
                call->waitForFinished();
            }
            const auto stateReply = p.state.reply();
            if (stateReply.type() != QDBusMessage::ReplyMessage || stateReply.arguments().isEmpty()) {
                continue; // gone meanwhile
            }
            std::uint64_t states = 0;
            {
                const auto argument = stateReply.arguments().first().value<QDBusArgument>();
                argument.beginArray();
                // The state set comes as 32-bit words, lowest first. Words past the second are
                // still extracted, because only reading moves the argument towards its end. A
                // first word of 0x42000000 has bits 25 and 30 set, so the element counts as
                // showing.
                for (int word = 0; !argument.atEnd(); ++word) {
                    unsigned bits = 0;
                    argument >> bits;
                    if (word < 2) {
                        states |= std::uint64_t{bits} << (32 * word);
                    }
                }
                argument.endArray();
            }
            AccessibleElement element;
            element.service = p.node.at.service;
            element.path = p.node.at.path;
            element.showing = (states >> stateShowing & 1U) != 0 && (states >> stateVisible & 1U) != 0;
            // Applications at depth 0 are exempt, or their windows would be lost with them; they
            // can thus be in the result with showing false.
            if (depth > 0 && !element.showing) {
                continue; // hidden items hide what they hold
            }
            const auto nameReply = p.name.reply();
            if (nameReply.type() == QDBusMessage::ReplyMessage && !nameReply.arguments().isEmpty()) {
                // Properties.Get wraps its value in a variant, hence the two steps. Without a
                // usable answer the name stays empty, and likewise role and extents keep their
                // defaults.
                element.name = nameReply.arguments().first().value<QDBusVariant>().variant().toString();
            }
            const auto roleReply = p.role.reply();
            if (roleReply.type() == QDBusMessage::ReplyMessage && !roleReply.arguments().isEmpty()) {
                element.role = roleReply.arguments().first().toUInt();
            }
            const auto extentsReply = p.extents.reply();
            if (extentsReply.type() == QDBusMessage::ReplyMessage && !extentsReply.arguments().isEmpty()) {
                const auto argument = extentsReply.arguments().first().value<QDBusArgument>();
                int x = 0;
                int y = 0;
                int width = 0;
                int height = 0;
                argument.beginStructure();
                argument >> x >> y >> width >> height;
                argument.endStructure();
                element.extents = QRect(x, y, width, height);
            }
            const auto childrenReply = p.children.reply();
            if (childrenReply.type() == QDBusMessage::ReplyMessage && !childrenReply.arguments().isEmpty()) {
                int child = 0;
                for (auto& reference : readReferences(childrenReply.arguments().first().value<QDBusArgument>())) {
                    auto order = p.node.order;
                    order.push_back(child++);
                    next.push_back({std::move(reference), std::move(order)});
                }
            }
            // The order is moved out only now, as the loop above copies it for each child.
            found.push_back({std::move(p.node.order), std::move(element)});
        }
        level = std::move(next);
    }
    // Vectors compare element by element and a prefix comes first: {0}, {0, 1}, {0, 1, 0}, {0, 2}.
    // Every window therefore precedes what it holds, which the pass below relies on.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.order < b.order; });
    // Qt places items by the window's requested position, not where the
    // window manager put it (under its title bar): measured from their
    // top-level window, the places are right.
    std::vector<AccessibleElement> out;
    out.reserve(found.size());
    QPoint origin;
    for (auto& f : found) {
        // A new top-level window sets the origin for itself and all that follows until the next
        // one. With a window at (100, 50), a button at (130, 90) ends up at (30, 40) and the
        // window itself at (0, 0).
        if (f.order.size() == 2) {
            origin = f.element.extents.topLeft();
        }
        if (f.order.size() >= 2) {
            f.element.extents.translate(-origin);
        }
        out.push_back(std::move(f.element));
    }
    return out;
}

} // namespace korvane::testing
