/*
 * Tests the codec from two sides: values that must come back equal after encoding and decoding,
 * and damaged or hand-written bytes that must end in a CodecError. The tables name each case, and
 * the name is traced so that a failure shows which row it came from. Round trips alone can't
 * notice a change made to both directions at once, so the literal bytes are also what ties these
 * tests to the wire format.
 */
#include "engine/standard_codec.h"

#include <gtest/gtest.h>

#include <limits>

namespace korvane::engine {
namespace {

EncodableValue roundTrip(const EncodableValue& value) {
    return StandardMessageCodec::decode(StandardMessageCodec::encode(value));
}

TEST(StandardCodecTest, EveryTypeSurvivesARoundTrip) {
    const std::string longText(70'000, 'x'); // a four-byte size
    // The text sizes cover all three forms: one byte, 254 with two bytes for 300, and 255 with
    // four for 70,000. In the list with doubles, 3.25 has its tag at offset 3 and its number at 8;
    // after "a" the tag of -0.5 is at 19 and its number at 24, so both need padding.
    const struct {
        const char* name;
        EncodableValue value;
    } cases[] = {
        {"null", EncodableValue()},
        {"true", true},
        {"false", false},
        {"int32", std::int32_t{-7}},
        {"int32 limits",
         EncodableList{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}},
        {"int64", std::int64_t{1} << 40},
        {"double after an odd offset", EncodableList{true, 3.25, std::string("a"), -0.5}},
        {"text", "Disconnected"},
        {"non-ASCII text", "接続済み · Verbunden · 🙂"},
        {"empty text", ""},
        {"text of 300 bytes", std::string(300, 'y')},
        {"text of 70,000 bytes", longText},
        {"bytes", EncodableBytes{0, 1, 254, 255}},
        {"empty list and map", EncodableList{EncodableList{}, EncodableMap{}}},
        {"map in order", EncodableMap{{"status", "Connected"}, {"connected", true}, {"canConnect", false}}},
        {"non-text keys", EncodableMap{{std::int32_t{1}, "one"}, {EncodableValue(), EncodableList{}}}},
        {"nesting", EncodableList{EncodableMap{{"a", EncodableList{EncodableList{std::int64_t{5}}}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(roundTrip(c.value), c.value);
    }
}

TEST(StandardCodecTest, TrueIsNotOneAndInt32IsNotInt64) {
    EXPECT_NE(roundTrip(true), EncodableValue(std::int32_t{1}));
    EXPECT_NE(roundTrip(std::int32_t{1}), EncodableValue(true));
    EXPECT_NE(roundTrip(std::int32_t{1}), EncodableValue(std::int64_t{1}));
    // `get` returns a pointer, so this shows that a bool is held, not that it is true; the round
    // trip test above compares the value.
    EXPECT_TRUE(roundTrip(true).get<bool>());
    EXPECT_EQ(roundTrip(std::int32_t{1}).get<bool>(), nullptr);
}

TEST(StandardCodecTest, BadBytesAreAnErrorNeverACrash) {
    // Mixes text, a padded double, bytes and an int64 inside nested containers, so the cuts fall
    // within tags, sizes, padding and contents. The cut at 0 is the empty message, which is no
    // value either.
    const auto good = StandardMessageCodec::encode(
        EncodableMap{{"status", "接続済み"}, {"list", EncodableList{1.5, EncodableBytes{1, 2, 3}, std::int64_t{9}}}});
    // Every cut of a good message is short somewhere.
    for (qsizetype cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_THROW((void)StandardMessageCodec::decode(QByteArrayView(good.constData(), cut)), CodecError);
    }
    // Lengths are given explicitly because the bytes contain zeros, which would end a C string.
    // The map claims 2 pairs with 3 bytes left: 3 / 2 gives 1, so it is refused before anything is
    // reserved. The trailing byte case reads one null and has another left over.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"unknown type", QByteArray("\x05", 1)},
        {"trailing byte", QByteArray("\x00\x00", 2)},
        {"size beyond the end", QByteArray("\x07\xff\xff\xff\xff\x7f", 6)},
        {"list longer than the message", QByteArray("\x0c\xfe\xff\xff\x00", 5)},
        {"map count beyond what is left", QByteArray("\x0d\x02\x00\x00\x00", 5)},
        {"text that is not UTF-8", QByteArray("\x07\x02\xc3\x28", 4)},
        {"a lone surrogate in UTF-8", QByteArray("\x07\x03\xed\xa0\x80", 5)},
        {"nesting too deep", QByteArray(StandardMessageCodec::maxDepth + 1, '\x0c').append('\x01').append('\x00')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW((void)StandardMessageCodec::decode(c.bytes), CodecError);
    }
}

TEST(StandardCodecTest, DeepButAllowedNestingDecodes) {
    QByteArray bytes;
    // Each round adds a list with one element, the next list. The last one is opened while 255 are
    // open, just under the limit, and the null added below closes them all.
    for (int i = 0; i < StandardMessageCodec::maxDepth; ++i) {
        bytes.append("\x0c\x01", 2);
    }
    bytes.append('\x00');
    EXPECT_NO_THROW((void)StandardMessageCodec::decode(bytes));
}

TEST(StandardMethodCodecTest, CallsAndRepliesRoundTrip) {
    const auto call = StandardMethodCodec::decodeMethodCall(
        StandardMethodCodec::encodeMethodCall({"connection", EncodableMap{{"status", "Verbunden"}}}));
    EXPECT_EQ(call.method, "connection");
    EXPECT_EQ(call.arguments, EncodableValue(EncodableMap{{"status", "Verbunden"}}));

    // The double makes the envelope byte matter: if only one side counted it for the padding, 2.5
    // would not come back.
    const auto success = StandardMethodCodec::decodeReply(StandardMethodCodec::encodeReply(MethodReply::success(2.5)));
    EXPECT_EQ(success.kind, MethodReply::Kind::success);
    EXPECT_EQ(success.value, EncodableValue(2.5));

    const auto error = StandardMethodCodec::decodeReply(
        StandardMethodCodec::encodeReply(MethodReply::error("state", "Missing connection state", std::int32_t{3})));
    EXPECT_EQ(error.kind, MethodReply::Kind::error);
    EXPECT_EQ(error.errorCode, "state");
    EXPECT_EQ(error.errorMessage, "Missing connection state");
    EXPECT_EQ(error.errorDetails, EncodableValue(std::int32_t{3}));

    // Without a message, null goes over the wire and must come back as no message, not as an empty
    // one.
    const auto bare = StandardMethodCodec::decodeReply(StandardMethodCodec::encodeReply(MethodReply::error("x")));
    EXPECT_EQ(bare.errorMessage, std::nullopt);

    // An empty message is the whole encoding, so both directions are checked on their own.
    EXPECT_TRUE(StandardMethodCodec::encodeReply(MethodReply::notImplemented()).isEmpty());
    EXPECT_EQ(StandardMethodCodec::decodeReply(QByteArray()).kind, MethodReply::Kind::notImplemented);
}

TEST(StandardMethodCodecTest, MalformedCallsAndRepliesAreErrors) {
    const struct {
        const char* name;
        QByteArray bytes;
        // Picks the decoder for the row: true for a method call, false for a reply.
        bool call;
    } cases[] = {
        {"call without a name", StandardMessageCodec::encode(std::int32_t{1}) + QByteArray(1, '\0'), true},
        {"call without arguments", StandardMessageCodec::encode("shutdown"), true},
        {"call with two argument values", StandardMethodCodec::encodeMethodCall({"a", {}}) + QByteArray(1, '\0'), true},
        {"unknown envelope", QByteArray("\x02\x00", 2), false},
        {"error without a code", QByteArray("\x01\x00\x00\x00", 4), false},
        {"error message not text", QByteArray("\x01\x07\x01x\x01\x00", 6), false},
        {"success without a value", QByteArray(1, '\0'), false},
    };
    // Rows fail at different steps. The call with no arguments runs out of bytes at its second
    // value, and the one with two has a byte left at the end. The error with a wrong message holds
    // "x", true and null: three readable values, refused only because true is neither text nor
    // null.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.call) {
            EXPECT_THROW((void)StandardMethodCodec::decodeMethodCall(c.bytes), CodecError);
        } else {
            EXPECT_THROW((void)StandardMethodCodec::decodeReply(c.bytes), CodecError);
        }
    }
}

} // namespace
} // namespace korvane::engine
