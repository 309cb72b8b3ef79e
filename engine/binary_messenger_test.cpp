/*
 * Exercises the messenger pair, and the method channels built on it, through a real Qt event loop.
 * The tests record what handlers and replies saw in captured locals, then turn the loop and check
 * those locals. Nothing queued runs until the loop turns, so the code between a send and the next
 * turn can still change the outcome.
 */
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>

namespace korvane::engine {
namespace {

// Sleeps in the event loop between checks instead of polling. There is no time limit, so wait only
// for something that a queued delivery will bring about.
void spinUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

TEST(BinaryMessengerTest, MessagesAndRepliesArriveInALaterTurn) {
    MessengerPair pair;
    bool inHandler = false;
    bool received = false;
    pair.app().setMessageHandler(u"c"_qs, [&](const QByteArray& message, BinaryReply reply) {
        received = true;
        EXPECT_EQ(message, "ping");
        inHandler = true;
        reply("pong");
        inHandler = false;
    });
    std::optional<QByteArray> answer;
    pair.host().send(u"c"_qs, "ping", [&](const QByteArray& reply) {
        EXPECT_FALSE(inHandler); // not inside the handler's reply call
        answer = reply;
    });
    EXPECT_FALSE(received); // not inside send
    spinUntil([&] { return answer.has_value(); });
    EXPECT_EQ(*answer, "pong");
}

TEST(BinaryMessengerTest, EachSideReachesOnlyTheOther) {
    MessengerPair pair;
    int hostGot = 0;
    int appGot = 0;
    pair.host().setMessageHandler(u"c"_qs, [&](const QByteArray&, BinaryReply) { ++hostGot; });
    pair.app().setMessageHandler(u"c"_qs, [&](const QByteArray&, BinaryReply) { ++appGot; });
    std::optional<QByteArray> none;
    pair.app().send(u"c"_qs, "to host");
    // Sent last on purpose: queued calls run in order, so once this empty answer is back, the
    // first message has been delivered too, and the counts of 1 and 0 are final.
    pair.app().send(u"other"_qs, "nobody", [&](const QByteArray& reply) { none = reply; });
    spinUntil([&] { return none.has_value(); });
    EXPECT_EQ(hostGot, 1);
    EXPECT_EQ(appGot, 0);
    EXPECT_TRUE(none->isEmpty());
}

TEST(BinaryMessengerTest, AHandlerInstalledAfterSendingStillGetsTheMessage) {
    MessengerPair pair;
    bool got = false;
    pair.host().send(u"late"_qs, "x");
    // The loop has not turned since send, so the message is still queued when the handler goes in.
    pair.app().setMessageHandler(u"late"_qs, [&](const QByteArray&, BinaryReply) { got = true; });
    spinUntil([&] { return got; });
}

TEST(BinaryMessengerTest, DeliveriesQueuedAtDestructionAreDropped) {
    bool got = false;
    {
        MessengerPair pair;
        pair.app().setMessageHandler(u"c"_qs, [&](const QByteArray&, BinaryReply) { got = true; });
        pair.host().send(u"c"_qs, "x");
    }
    // One pass that does not wait: a surviving delivery would run here, while waiting for more
    // events could block because none is expected.
    QCoreApplication::processEvents();
    EXPECT_FALSE(got);
}

TEST(MethodChannelTest, CallsRepliesAndNotImplemented) {
    MessengerPair pair;
    // The two channels share a name but sit on opposite sides of the pair, which is what connects
    // them.
    MethodChannel runner(pair.host(), u"io.example"_qs);
    MethodChannel app(pair.app(), u"io.example"_qs);
    app.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
        if (call.method == "echo") {
            result.success(call.arguments);
            result.error("ignored"); // only the first answer counts
        } else if (call.method == "fail") {
            result.error("state", "Missing connection state");
        } else {
            result.notImplemented();
        }
    });
    std::vector<MethodReply> replies;
    for (const char* method : {"echo", "fail", "other"}) {
        runner.invokeMethod(method, EncodableMap{{"k", "v"}},
                            [&](const MethodReply& reply) { replies.push_back(reply); });
    }
    // The checks by index below rely on call order: the handler answers each call before it
    // returns, so the replies queue up as echo, fail, other.
    spinUntil([&] { return replies.size() == 3; });
    EXPECT_EQ(replies[0].kind, MethodReply::Kind::success);
    EXPECT_EQ(replies[0].value, EncodableValue(EncodableMap{{"k", "v"}}));
    EXPECT_EQ(replies[1].kind, MethodReply::Kind::error);
    EXPECT_EQ(replies[1].errorMessage, "Missing connection state");
    EXPECT_EQ(replies[2].kind, MethodReply::Kind::notImplemented);
}

TEST(MethodChannelTest, MalformedBytesOnEitherEndBecomeErrors) {
    MessengerPair pair;
    bool handled = false;
    MethodChannel app(pair.app(), u"c"_qs);
    app.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
        handled = true;
        result.success();
    });
    std::optional<QByteArray> raw;
    // Sent through the bare messenger, past the channel's encoder, so the app's channel gets bytes
    // it cannot decode. The answer is kept raw as well and decoded by hand below, to show that the
    // channel sent an error back without running its handler.
    pair.host().send(u"c"_qs, QByteArray("\x07\x09short", 7), [&](const QByteArray& reply) { raw = reply; });
    spinUntil([&] { return raw.has_value(); });
    EXPECT_FALSE(handled);
    EXPECT_EQ(StandardMethodCodec::decodeReply(*raw).errorCode, "malformed");

    // The other direction: a bare handler answers a proper call with a byte that is no valid
    // reply, and the caller's callback must still run, with an error.
    pair.app().setMessageHandler(u"bad reply"_qs,
                                 [](const QByteArray&, BinaryReply reply) { reply(QByteArray("\x09", 1)); });
    MethodChannel runner(pair.host(), u"bad reply"_qs);
    std::optional<MethodReply> reply;
    runner.invokeMethod("x", {}, [&](const MethodReply& r) { reply = r; });
    spinUntil([&] { return reply.has_value(); });
    EXPECT_EQ(reply->kind, MethodReply::Kind::error);
    EXPECT_EQ(reply->errorCode, "malformed");
}

} // namespace
} // namespace korvane::engine
