/*
 * Turns value trees into tagged bytes and back, and frames method calls and replies with them. A
 * Writer appends to one buffer by recursion, while a Reader moves one position forward and keeps
 * unfinished containers on a stack of its own. Both count the padding of doubles from the start of
 * the message, so the parts of one message must share a single Writer or Reader. The decoding
 * functions finish by checking that no bytes are left.
 */
#include "engine/standard_codec.h"

#include <QStringDecoder>

#include <bit>
#include <cstring>

namespace korvane::engine {

// Searches in map order and skips keys that are not text; with duplicate keys the first one wins.
// The result points into `map`, so it is valid only while the map lives unchanged, and is null
// when nothing matches.
const EncodableValue* findKey(const EncodableMap& map, std::string_view key) {
    for (const auto& [k, v] : map) {
        if (const auto* text = k.get<std::string>(); text != nullptr && *text == key) {
            return &v;
        }
    }
    return nullptr;
}

namespace {

// Numbers are copied straight from and into memory, so a big-endian machine would need byte swaps
// in both `raw` functions.
static_assert(std::endian::native == std::endian::little, "the codec writes the machine's byte order");

// These numbers are the wire format, shared by Writer and Reader: changing one makes messages
// unreadable to the other side.
enum Tag : std::uint8_t {
    tagNull = 0,
    tagTrue = 1,
    tagFalse = 2,
    tagInt32 = 3,
    tagInt64 = 4,
    tagFloat64 = 6,
    tagString = 7,
    tagBytes = 8,
    tagList = 12,
    tagMap = 13,
};

class Writer final {
public:
    void value(const EncodableValue& v) {
        // The alternative held picks the `write` overload and with it the tag: an int32 1 becomes
        // 03 01 00 00 00, while true becomes the single byte 01.
        std::visit([this](const auto& alternative) { write(alternative); },
                   static_cast<const detail::EncodableVariant&>(v));
    }

    // Public so that encodeReply can put the envelope byte in front before any value is written.
    QByteArray out;

private:
    void byte(std::uint8_t b) { out.append(static_cast<char>(b)); }
    template <typename T>
    void raw(T v) {
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    // 253 is written as fd, 254 as fe fe 00, 300 as fe 2c 01 and 70,000 as ff 70 11 01 00. The
    // values 254 and 255 mark the longer forms, so they can't stand for themselves in one byte.
    void size(std::size_t n) {
        if (n < 254) {
            byte(static_cast<std::uint8_t>(n));
        } else if (n <= 0xffff) {
            byte(254);
            raw(static_cast<std::uint16_t>(n));
        } else {
            byte(255);
            raw(static_cast<std::uint32_t>(n));
        }
    }

    void write(std::monostate) { byte(tagNull); }
    void write(bool b) { byte(b ? tagTrue : tagFalse); }
    void write(std::int32_t i) {
        byte(tagInt32);
        raw(i);
    }
    void write(std::int64_t i) {
        byte(tagInt64);
        raw(i);
    }
    void write(double d) {
        byte(tagFloat64);
        // The padding comes after the tag. In an empty buffer the tag takes offset 0, seven zeros
        // follow and the number starts at 8; a tag at offset 7 needs no padding.
        while (out.size() % 8 != 0) {
            byte(0);
        }
        raw(d);
    }
    void write(const std::string& s) {
        byte(tagString);
        // Counts bytes, not characters, as the reader takes that many bytes.
        size(s.size());
        out.append(s.data(), static_cast<qsizetype>(s.size()));
    }
    void write(const EncodableBytes& b) {
        byte(tagBytes);
        size(b.size());
        out.append(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    }
    void write(const EncodableList& list) {
        byte(tagList);
        size(list.size());
        for (const auto& item : list) {
            value(item);
        }
    }
    void write(const EncodableMap& map) {
        byte(tagMap);
        // Counts pairs; twice as many values follow, each key directly before its value.
        size(map.size());
        for (const auto& [k, v] : map) {
            value(k);
            value(v);
        }
    }
};

// Reads values one after another from a message, without recursion.
class Reader final {
public:
    // Alignment counts from the message's first byte, also when reading starts later.
    explicit Reader(QByteArrayView bytes, qsizetype start = 0) : bytes_(bytes), pos_(start) {}

    [[nodiscard]] bool atEnd() const { return pos_ == bytes_.size(); }

    // Each round reads one tag. A container with elements goes onto the stack, and any other value
    // is placed into the innermost open container, or returned if there is none. For 0c 02 01 02 a
    // list with two elements to come is opened, true and false are added, the count reaches 0 and
    // the list itself is returned.
    EncodableValue value() {
        // Lists and maps still being filled, innermost last.
        struct Open {
            bool map;
            // Elements still to come in a list, or pairs in a map; at least 1 while the container
            // is open.
            std::size_t remaining;
            EncodableList list;
            EncodableMap entries;
            // Set between reading a key and its value; when empty, the next finished value is a
            // key.
            std::optional<EncodableValue> key;
        };
        std::vector<Open> open;
        for (;;) {
            EncodableValue done;
            std::optional<Open> opened;
            switch (const auto tag = byte()) {
            case tagNull:
                break;
            case tagTrue:
                done = true;
                break;
            case tagFalse:
                done = false;
                break;
            case tagInt32:
                done = raw<std::int32_t>();
                break;
            case tagInt64:
                done = raw<std::int64_t>();
                break;
            case tagFloat64:
                // `pos_` is already past the tag: at 1 this skips 7 bytes, at 8 none. What the
                // padding contains is not checked.
                skip((8 - pos_ % 8) % 8);
                done = raw<double>();
                break;
            case tagString:
                done = text(size());
                break;
            case tagBytes: {
                const auto n = size();
                // Checks the size against the message before the copy allocates anything.
                const auto* at = reinterpret_cast<const std::uint8_t*>(take(n));
                done = EncodableBytes(at, at + n);
                break;
            }
            case tagList:
            case tagMap: {
                const bool map = tag == tagMap;
                const auto n = size();
                // Every element takes at least one byte: a count beyond what
                // is left cannot be true, and is never allocated.
                if (n > static_cast<std::size_t>(bytes_.size() - pos_) / (map ? 2 : 1)) {
                    throw CodecError("a list or map longer than its message");
                }
                if (n == 0) {
                    // An empty container is finished at once. It must not be opened, as the loop
                    // below counts `remaining` down before testing it, and 0 would wrap around.
                    done = map ? EncodableValue(EncodableMap{}) : EncodableValue(EncodableList{});
                    break;
                }
                // Counts the containers around this one: with 256 open, another is refused unless
                // it is empty.
                if (open.size() >= StandardMessageCodec::maxDepth) {
                    throw CodecError("values nested too deeply");
                }
                opened.emplace(Open{map, n, {}, {}, std::nullopt});
                if (map) {
                    opened->entries.reserve(n);
                } else {
                    opened->list.reserve(n);
                }
                break;
            }
            default:
                throw CodecError("an unknown value type " + std::to_string(tag));
            }
            if (opened) {
                open.push_back(std::move(*opened));
                // The container is not a finished value yet, so its first element is read next.
                continue;
            }
            // Place the finished value; finishing the innermost container
            // may finish the ones around it too.
            for (;;) {
                if (open.empty()) {
                    return done;
                }
                auto& top = open.back();
                if (top.map && !top.key) {
                    // Half a pair: `remaining` goes down only once the value has followed.
                    top.key = std::move(done);
                    break;
                }
                if (top.map) {
                    top.entries.emplace_back(std::move(*top.key), std::move(done));
                    top.key.reset();
                } else {
                    top.list.push_back(std::move(done));
                }
                if (--top.remaining > 0) {
                    break;
                }
                // Moved out before pop_back destroys the container that `top` refers to; the next
                // round places it in the one around it.
                done = top.map ? EncodableValue(std::move(top.entries)) : EncodableValue(std::move(top.list));
                open.pop_back();
            }
        }
    }

private:
    const char* take(std::size_t n) {
        // Compares with what is left rather than adding to `pos_`, so a huge size can't overflow.
        // Every read goes through here, which keeps `pos_` within the message.
        if (n > static_cast<std::size_t>(bytes_.size() - pos_)) {
            throw CodecError("a message cut short");
        }
        const char* at = bytes_.data() + pos_;
        pos_ += static_cast<qsizetype>(n);
        return at;
    }
    void skip(std::size_t n) { take(n); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(*take(1)); }
    template <typename T>
    T raw() {
        T v;
        // Copied because the bytes may lie at any address, aligned for the type or not.
        std::memcpy(&v, take(sizeof v), sizeof v);
        return v;
    }
    // The reverse of Writer's `size`, but a longer form than needed is accepted too: fe 05 00
    // reads as 5.
    std::size_t size() {
        const auto first = byte();
        if (first < 254) {
            return first;
        }
        if (first == 254) {
            return raw<std::uint16_t>();
        }
        return raw<std::uint32_t>();
    }
    std::string text(std::size_t n) {
        const char* at = take(n);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The decoder works only when its result is converted to a QString, so this otherwise
        // unused variable is what makes hasError meaningful. Stateless makes a character cut off
        // at the end an error instead of leaving it pending.
        [[maybe_unused]] const QString checked = utf8(QByteArrayView(at, static_cast<qsizetype>(n)));
        if (utf8.hasError()) {
            throw CodecError("text that is not UTF-8");
        }
        // The original bytes are returned, not the decoded text.
        return std::string(at, n);
    }

    QByteArrayView bytes_;
    qsizetype pos_;
};

void expectEnd(const Reader& reader) {
    if (!reader.atEnd()) {
        throw CodecError("bytes after the end of the message");
    }
}

} // namespace

QByteArray StandardMessageCodec::encode(const EncodableValue& value) {
    Writer writer;
    writer.value(value);
    return writer.out;
}

EncodableValue StandardMessageCodec::decode(QByteArrayView bytes) {
    Reader reader(bytes);
    auto value = reader.value();
    expectEnd(reader);
    return value;
}

MethodReply MethodReply::success(EncodableValue value) {
    MethodReply reply;
    reply.kind = Kind::success;
    reply.value = std::move(value);
    return reply;
}

MethodReply MethodReply::error(std::string code, std::optional<std::string> message, EncodableValue details) {
    MethodReply reply;
    reply.kind = Kind::error;
    reply.errorCode = std::move(code);
    reply.errorMessage = std::move(message);
    reply.errorDetails = std::move(details);
    return reply;
}

MethodReply MethodReply::notImplemented() {
    // `kind` is notImplemented by default.
    return MethodReply{};
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    Writer writer;
    // Name and arguments share a Writer, so a double argument is aligned within the whole message.
    // After the name "a" (07 01 61) its tag is at offset 3, four zeros follow and the number
    // starts at 8.
    writer.value(call.method);
    writer.value(call.arguments);
    return writer.out;
}

MethodCall StandardMethodCodec::decodeMethodCall(QByteArrayView bytes) {
    Reader reader(bytes);
    auto name = reader.value();
    const auto* method = name.get<std::string>();
    // The name is any value on the wire, so its type must be checked before use.
    if (method == nullptr) {
        throw CodecError("a method call without a name");
    }
    MethodCall call{*method, reader.value()};
    expectEnd(reader);
    return call;
}

QByteArray StandardMethodCodec::encodeReply(const MethodReply& reply) {
    Writer writer;
    switch (reply.kind) {
    case MethodReply::Kind::notImplemented:
        break;
    case MethodReply::Kind::success:
        // The envelope byte must be there before the value, as it counts for alignment: for 2.5
        // the tag is at offset 1, six zeros follow and the number starts at 8.
        writer.out = QByteArray(1, '\0');
        writer.value(reply.value);
        break;
    case MethodReply::Kind::error:
        writer.out = QByteArray(1, '\1');
        writer.value(reply.errorCode);
        // A missing message is written as null, so an error has three values in every case.
        writer.value(reply.errorMessage ? EncodableValue(*reply.errorMessage) : EncodableValue());
        writer.value(reply.errorDetails);
        break;
    }
    return writer.out;
}

MethodReply StandardMethodCodec::decodeReply(QByteArrayView bytes) {
    // Also keeps `bytes[0]` below from reading an empty view.
    if (bytes.isEmpty()) {
        return MethodReply::notImplemented();
    }
    // Starts behind the envelope byte but still counts alignment from it, matching encodeReply.
    Reader reader(bytes, 1);
    MethodReply reply;
    if (bytes[0] == '\0') {
        reply = MethodReply::success(reader.value());
    } else if (bytes[0] == '\1') {
        auto code = reader.value();
        auto message = reader.value();
        auto details = reader.value();
        const auto* codeText = code.get<std::string>();
        const auto* messageText = message.get<std::string>();
        // The message may be text or null, where null means that there is none; the code must be
        // text.
        if (codeText == nullptr || (messageText == nullptr && !message.isNull())) {
            throw CodecError("an error reply without its code");
        }
        reply =
            MethodReply::error(*codeText, messageText ? std::optional(*messageText) : std::nullopt, std::move(details));
    } else {
        throw CodecError("an unknown reply envelope");
    }
    expectEnd(reader);
    return reply;
}

} // namespace korvane::engine
