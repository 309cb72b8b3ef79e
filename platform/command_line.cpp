/*
 * Reads the process's own arguments as raw bytes and passes each through a UTF-8 check and a
 * length limit; a refused argument becomes an empty string, so positions are kept.
 */
#include "platform/command_line.h"

#include <QStringDecoder>

#include <array>
#include <fstream>

namespace korvane::platform {

std::string argumentAsUtf8(std::string_view raw) {
    constexpr qsizetype maxUnits = 32'767;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())));
    if (utf8.hasError()) {
        return {};
    }
    if (text.size() > maxUnits) {
        // A character outside the basic plane takes two units; if its first half is the last unit
        // kept, the whole argument is refused.
        if (text.at(maxUnits - 1).isHighSurrogate()) {
            return {};
        }
        text.truncate(maxUnits);
    }
    return text.toStdString();
}

std::vector<std::string> commandLineArgumentsUtf8() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all;
    std::array<char, 4096> chunk{};
    // The last, short read fails but still has bytes, hence the gcount() test.
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        all.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    std::vector<std::string> arguments;
    // Skips the program name. "app\0-x\0\0" yields "-x" and then an empty argument.
    std::size_t start = all.find('\0');
    while (start != std::string::npos && start + 1 < all.size()) {
        const std::size_t end = all.find('\0', start + 1);
        arguments.push_back(argumentAsUtf8(std::string_view(all).substr(start + 1, end - start - 1)));
        start = end;
    }
    return arguments;
}

} // namespace korvane::platform
