#include "app/update/strict_json.h"

#include <QStringDecoder>

#include <set>
#include <vector>

namespace korvane {

namespace {

constexpr int maximumDepth = 32;

bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bytes a number or literal can hold. The scalar ends at any other byte,
// so that what follows is judged as trailing content: the decoder would take
// a NUL for the end of the text.
bool isScalarByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
           c == '.';
}

// One walk over the text with an explicit stack of open containers, so that
// no input can exhaust the call stack.
class Walk final {
public:
    explicit Walk(std::string_view text) : text_(text) {}

    void run() {
        readValue(0);
        while (!stack_.empty()) {
            continueContainer();
        }
        skipWhitespace();
        if (position_ < text_.size()) {
            throw JsonFormatError("Trailing JSON content");
        }
    }

private:
    struct Container {
        char closing;
        int depth;
        std::set<std::string> names;
    };

    void skipWhitespace() {
        while (position_ < text_.size() && isWhitespace(text_[position_])) {
            ++position_;
        }
    }

    [[nodiscard]] bool atEnd() const { return position_ >= text_.size(); }

    // Reads a scalar or string whole, or opens a container and leaves its
    // body to continueContainer.
    void readValue(int depth) {
        if (depth > maximumDepth) {
            throw JsonFormatError("JSON nesting limit");
        }
        skipWhitespace();
        if (atEnd()) {
            throw JsonFormatError("Missing JSON value");
        }
        const char c = text_[position_];
        if (c == '"') {
            (void)readString();
            return;
        }
        if (c == '{' || c == '[') {
            ++position_;
            skipWhitespace();
            const char closing = c == '{' ? '}' : ']';
            if (!atEnd() && text_[position_] == closing) {
                ++position_;
                return;
            }
            if (atEnd()) {
                throw JsonFormatError("Incomplete JSON container");
            }
            stack_.push_back({closing, depth, {}});
            beginElement();
            return;
        }
        const std::size_t start = position_;
        while (position_ < text_.size() && isScalarByte(text_[position_])) {
            ++position_;
        }
        if (position_ == start) {
            throw JsonFormatError("Invalid JSON value");
        }
        const Json scalar = Json::parse(text_.substr(start, position_ - start));
        if (!scalar.is_number() && !scalar.is_boolean() && !scalar.is_null()) {
            throw JsonFormatError("Invalid JSON value");
        }
    }

    // The key (in an object) and the value of the next element of the top container.
    void beginElement() {
        Container& top = stack_.back();
        skipWhitespace();
        if (top.closing == '}') {
            if (atEnd() || text_[position_] != '"') {
                throw JsonFormatError("Missing JSON key");
            }
            std::string name = readString();
            if (!top.names.insert(std::move(name)).second) {
                throw JsonFormatError("Duplicate JSON key");
            }
            skipWhitespace();
            if (atEnd() || text_[position_] != ':') {
                throw JsonFormatError("Missing colon");
            }
            ++position_;
        }
        readValue(top.depth + 1);
    }

    // After an element of the top container: its separator or its end.
    void continueContainer() {
        skipWhitespace();
        if (atEnd()) {
            throw JsonFormatError("Incomplete JSON container");
        }
        const char c = text_[position_++];
        if (c == stack_.back().closing) {
            stack_.pop_back();
            return;
        }
        if (c != ',') {
            throw JsonFormatError("Missing separator");
        }
        if (atEnd()) {
            throw JsonFormatError("Incomplete JSON container");
        }
        beginElement();
    }

    std::string readString() {
        const std::size_t start = position_++;
        while (true) {
            if (atEnd()) {
                throw JsonFormatError("Unterminated JSON string");
            }
            const char c = text_[position_++];
            if (c == '\\') {
                if (atEnd()) {
                    throw JsonFormatError("Unterminated JSON string");
                }
                ++position_;
            } else if (c == '"') {
                break;
            }
        }
        return Json::parse(text_.substr(start, position_ - start)).get<std::string>();
    }

    std::string_view text_;
    std::size_t position_ = 0;
    std::vector<Container> stack_;
};

} // namespace

bool isValidUtf8(std::string_view bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !utf8.hasError();
}

Json strictJson(std::string_view text) {
    Walk(text).run();
    return Json::parse(text);
}

} // namespace korvane
