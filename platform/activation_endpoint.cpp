/*
 * Carries one agreed message from a later process to the one already running, over a local socket.
 * The constructor clears a leftover socket, starts listening and wires the signals; clients are
 * then served from the Qt event loop, and activated() is emitted for a line equal to the message.
 * The static send() is the other end and uses blocking POSIX calls, so it needs no event loop.
 * Both ends build the address with socketPath, so folder and window class must be the same on each
 * side.
 */
#include "platform/activation_endpoint.h"

#include <QLocalSocket>
#include <QPointer>

#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvane::platform {

namespace {

QString socketPath(const std::filesystem::path& folder, const QString& windowClass) {
    return QString::fromStdString((folder / windowClass.toStdString()).string());
}

} // namespace

ActivationEndpoint::ActivationEndpoint(const std::filesystem::path& folder, const QString& windowClass,
                                       QByteArray message, QObject* parent)
    : QObject(parent), message_(std::move(message)) {
    const QString path = socketPath(folder, windowClass);
    // Must come before listen(), which applies the options when it creates the socket.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a killed process would make listen() fail with the address in use.
    QLocalServer::removeServer(path);
    server_.listen(path);
    QObject::connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (auto* client = server_.nextPendingConnection()) {
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            // The guard turns null once the client is deleted, so a late call finds no dangling
            // pointer.
            QObject::connect(client, &QLocalSocket::readyRead, this, [this, guard = QPointer(client)] {
                QLocalSocket* const socket = guard.data();
                if (socket == nullptr) {
                    return;
                }
                // Only the one message, and nothing longer, counts.
                if (socket->bytesAvailable() > message_.size() + 1) {
                    socket->abort();
                    return;
                }
                // A message that arrives in pieces stays buffered until its newline is there; the
                // next readyRead looks again.
                if (socket->canReadLine()) {
                    const bool match = socket->readLine().trimmed() == message_;
                    socket->disconnectFromServer();
                    if (match) {
                        emit activated();
                    }
                }
            });
        }
    });
}

bool ActivationEndpoint::send(const std::filesystem::path& folder, const QString& windowClass,
                              const QByteArray& message, int tries, std::chrono::milliseconds interval) {
    const QByteArray path = socketPath(folder, windowClass).toLocal8Bit();
    sockaddr_un address{};
    // Leaves room for the terminating zero: with a 108-byte sun_path the longest path is 107
    // bytes.
    if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const QByteArray line = message + '\n';
    for (int attempt = 0; attempt < tries; ++attempt) {
        // Each attempt takes a fresh socket, and a short send counts as a failed attempt.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            const bool sent =
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                ::send(fd, line.constData(), static_cast<std::size_t>(line.size()), MSG_NOSIGNAL) == line.size();
            ::close(fd);
            if (sent) {
                return true;
            }
        }
        std::this_thread::sleep_for(interval);
    }
    return false;
}

} // namespace korvane::platform
