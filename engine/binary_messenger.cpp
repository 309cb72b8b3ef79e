/*
 * Joins two messengers back to back, so that sending on one side runs a handler from the other
 * side's table. Both directions share deliver, which posts the work to the pair's event loop; the
 * answer is posted the same way. The pair is the context object of these posts, which is why a
 * queued lambda may hold a plain reference to a side the pair owns.
 */
#include "engine/binary_messenger.h"

#include <QPointer>

namespace korvane::engine {

class MessengerPair::Side final : public BinaryMessenger {
public:
    explicit Side(MessengerPair& pair) : pair_(pair) {}

    void send(const QString& channel, const QByteArray& message, BinaryReply reply) override {
        pair_.deliver(*peer, channel, message, std::move(reply));
    }
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler) override {
        if (handler) {
            handlers.insert(channel, std::move(handler));
        } else {
            handlers.remove(channel);
        }
    }

    // Linked by the pair's constructor once both sides exist, so send can dereference it.
    Side* peer = nullptr;
    QHash<QString, BinaryMessageHandler> handlers;

private:
    MessengerPair& pair_;
};

MessengerPair::MessengerPair() : host_(std::make_unique<Side>(*this)), app_(std::make_unique<Side>(*this)) {
    host_->peer = app_.get();
    app_->peer = host_.get();
}

MessengerPair::~MessengerPair() = default;

BinaryMessenger& MessengerPair::host() {
    return *host_;
}

BinaryMessenger& MessengerPair::app() {
    return *app_;
}

void MessengerPair::deliver(Side& to, const QString& channel, const QByteArray& message, BinaryReply reply) {
    // The handler is looked up when the message arrives, so one installed
    // after sending still gets it.
    QMetaObject::invokeMethod(
        this,
        [this, &to, channel, message, reply = std::move(reply)]() mutable {
            const auto handler = to.handlers.constFind(channel);
            // A reply travels back as its own delivery, whenever it is given.
            BinaryReply answer;
            if (reply) {
                // A handler may keep its answer longer than the pair lives; the QPointer then
                // reads null and the late answer is dropped.
                answer = [self = QPointer<MessengerPair>(this), reply](const QByteArray& bytes) {
                    if (self) {
                        QMetaObject::invokeMethod(
                            self, [reply, bytes] { reply(bytes); }, Qt::QueuedConnection);
                    }
                };
            } else {
                // Handlers may call reply without testing it; calling an empty std::function would
                // throw.
                answer = [](const QByteArray&) {};
            }
            if (handler == to.handlers.constEnd()) {
                answer(QByteArray());
                return;
            }
            // A copy: the handler may replace itself while it runs.
            const BinaryMessageHandler run = *handler;
            run(message, std::move(answer));
        },
        Qt::QueuedConnection);
}

} // namespace korvane::engine
