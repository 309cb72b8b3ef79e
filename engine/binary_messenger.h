#pragma once
// Messages on named channels between the host (the program that embeds the
// engine) and the app that runs in it. Every message and every reply is
// delivered on the UI event loop in a later turn, never inside the call that
// sent it.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace korvane::engine {

// Answers one message; an empty reply means that no handler took it.
using BinaryReply = std::function<void(const QByteArray& reply)>;
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

// One side's view: sends to the other side's handlers, holds its own.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    // `reply` (optional) hears the answer; a channel without a handler on
    // the other side answers empty.
    virtual void send(const QString& channel, const QByteArray& message, BinaryReply reply = {}) = 0;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const QString& channel, BinaryMessageHandler handler) = 0;
};

// The two connected sides. Deliveries still queued when it is destroyed are
// dropped.
class MessengerPair final : public QObject {
    Q_OBJECT
public:
    MessengerPair();
    ~MessengerPair() override;
    MessengerPair(const MessengerPair&) = delete;
    MessengerPair& operator=(const MessengerPair&) = delete;

    [[nodiscard]] BinaryMessenger& host();
    [[nodiscard]] BinaryMessenger& app();

private:
    class Side;
    void deliver(Side& to, const QString& channel, const QByteArray& message, BinaryReply reply);

    std::unique_ptr<Side> host_;
    std::unique_ptr<Side> app_;
};

} // namespace korvane::engine
