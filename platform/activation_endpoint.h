#pragma once
// How a second launch reaches the first instance, the stand-in for finding
// its window by class and posting it a registered message: a local socket
// named after the window class in a runtime folder where the first instance
// holds the session lock.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>

namespace korvane::platform {

class ActivationEndpoint final : public QObject {
    Q_OBJECT
public:
    // Listens in `folder` for `message` under `windowClass`; a stale socket
    // of an ended instance is replaced (the caller holds the session lock
    // there).
    ActivationEndpoint(const std::filesystem::path& folder, const QString& windowClass, QByteArray message,
                       QObject* parent = nullptr);

    [[nodiscard]] bool listening() const { return server_.isListening(); }

    // Up to `tries` attempts `interval` apart to deliver `message`; true once delivered.
    static bool send(const std::filesystem::path& folder, const QString& windowClass, const QByteArray& message,
                     int tries = 20, std::chrono::milliseconds interval = std::chrono::milliseconds(50));

signals:
    void activated();

private:
    QLocalServer server_;
    const QByteArray message_;
};

} // namespace korvane::platform
