/*
 * Carries method calls and their replies as bytes under one channel name. An outgoing call is
 * encoded and sent with a closure that decodes the reply for the caller; an incoming message is
 * decoded and given to the handler with a MethodResult that encodes the answer. Neither closure
 * refers to the channel object, so both still work if it is destroyed first.
 */
#include "engine/method_channel.h"

namespace korvane::engine {

namespace {

constexpr const char* malformedCode = "malformed";

} // namespace

// Lives behind a shared_ptr so that an answer given through one copy is seen by the others.
struct MethodResult::Once {
    BinaryReply reply;
    bool answered = false;
};

MethodResult::MethodResult(BinaryReply reply) : once_(std::make_shared<Once>(Once{std::move(reply)})) {}

void MethodResult::reply(const MethodReply& reply) const {
    if (once_->answered) {
        return;
    }
    // Set before the call, so a reply function that leads back here cannot answer a second time.
    once_->answered = true;
    once_->reply(StandardMethodCodec::encodeReply(reply));
}

void MethodResult::success(EncodableValue value) const {
    reply(MethodReply::success(std::move(value)));
}

void MethodResult::error(std::string code, std::optional<std::string> message, EncodableValue details) const {
    reply(MethodReply::error(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::notImplemented() const {
    reply(MethodReply::notImplemented());
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, QString name)
    : messenger_(messenger), name_(std::move(name)) {}

MethodChannel::~MethodChannel() {
    // A channel that only sends must not remove a handler that another channel set under the same
    // name.
    if (handling_) {
        messenger_.setMessageHandler(name_, {});
    }
}

void MethodChannel::invokeMethod(std::string method, EncodableValue arguments, MethodReplyHandler onReply) {
    BinaryReply reply;
    if (onReply) {
        reply = [onReply = std::move(onReply)](const QByteArray& bytes) {
            MethodReply decoded;
            try {
                decoded = StandardMethodCodec::decodeReply(bytes);
            } catch (const CodecError& e) {
                decoded = MethodReply::error(malformedCode, e.what());
            }
            // Outside the try block: a CodecError thrown by the caller's own handler is not taken
            // for a malformed reply, which would call it twice.
            onReply(decoded);
        };
    }
    messenger_.send(name_, StandardMethodCodec::encodeMethodCall({std::move(method), std::move(arguments)}),
                    std::move(reply));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    handling_ = static_cast<bool>(handler);
    if (!handler) {
        messenger_.setMessageHandler(name_, {});
        return;
    }
    messenger_.setMessageHandler(name_, [handler = std::move(handler)](const QByteArray& message, BinaryReply reply) {
        // Made before decoding, so that a message that fails to decode can still be answered.
        MethodResult result(std::move(reply));
        MethodCall call;
        try {
            call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const CodecError& e) {
            result.error(malformedCode, e.what());
            return;
        }
        handler(call, result);
    });
}

} // namespace korvane::engine
