#pragma once
// The engine's standard codecs: values to bytes and back, and method calls
// and their replies (success with a value, error, not implemented) on top.

#include "engine/encodable_value.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <stdexcept>
#include <string>

namespace korvane::engine {

// Bytes that are not one well-formed value of the codec.
class CodecError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Values as tagged bytes: sizes below 254 in one byte, else 254 and two or
// 255 and four little-endian bytes; doubles aligned to 8 within the message.
class StandardMessageCodec final {
public:
    StandardMessageCodec() = delete;

    [[nodiscard]] static QByteArray encode(const EncodableValue& value);
    // Exactly one value; anything left over, cut short or unknown is a CodecError.
    [[nodiscard]] static EncodableValue decode(QByteArrayView bytes);

    // Nesting deeper than this is refused: freeing a value walks it recursively.
    static constexpr int maxDepth = 256;
};

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

// What a method call got back.
struct MethodReply {
    enum class Kind { success, error, notImplemented };

    Kind kind = Kind::notImplemented;
    EncodableValue value; // success
    std::string errorCode;
    std::optional<std::string> errorMessage;
    EncodableValue errorDetails;

    [[nodiscard]] static MethodReply success(EncodableValue value = {});
    [[nodiscard]] static MethodReply error(std::string code, std::optional<std::string> message = std::nullopt,
                                           EncodableValue details = {});
    [[nodiscard]] static MethodReply notImplemented();
};

// A call is its name followed by its arguments; a success envelope is 0 and
// the value, an error 1, code, message and details; "not implemented" is an
// empty reply.
class StandardMethodCodec final {
public:
    StandardMethodCodec() = delete;

    [[nodiscard]] static QByteArray encodeMethodCall(const MethodCall& call);
    [[nodiscard]] static MethodCall decodeMethodCall(QByteArrayView bytes);
    [[nodiscard]] static QByteArray encodeReply(const MethodReply& reply);
    [[nodiscard]] static MethodReply decodeReply(QByteArrayView bytes);
};

} // namespace korvane::engine
