// Whatever the engine's channel delivers: the standard codec's message,
// method-call and reply decoders never crash, and what they accept encodes
// to a form that decodes and encodes again to the very same bytes. (Input
// bytes may differ from that form: a size written longer than it needs, or
// padding before a double that is not zero, decode all the same.)

#include "engine/standard_codec.h"
#include "tools/fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>

using korvane::engine::CodecError;
using korvane::engine::StandardMessageCodec;
using korvane::engine::StandardMethodCodec;
using korvane::fuzz::require;

namespace {

template <typename Decode, typename Encode>
void settles(QByteArrayView input, Decode decode, Encode encode) {
    QByteArray once;
    try {
        once = encode(decode(input));
    } catch (const CodecError&) {
        return;
    }
    require(encode(decode(once)) == once);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    settles(
        input, [](QByteArrayView bytes) { return StandardMessageCodec::decode(bytes); },
        [](const auto& value) { return StandardMessageCodec::encode(value); });
    settles(
        input, [](QByteArrayView bytes) { return StandardMethodCodec::decodeMethodCall(bytes); },
        [](const auto& call) { return StandardMethodCodec::encodeMethodCall(call); });
    settles(
        input, [](QByteArrayView bytes) { return StandardMethodCodec::decodeReply(bytes); },
        [](const auto& reply) { return StandardMethodCodec::encodeReply(reply); });
    return 0;
}
