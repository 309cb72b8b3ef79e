/*
 * Decides which origin and signing keys are acceptable and turns feed-relative paths into
 * addresses on that origin. Key text passes through the strict JSON reader and the base64 decoder
 * before the constructor checks the origin and then the length of each key. An object that exists
 * has therefore passed these checks, and resolve relies on that. Bad settings and bad paths are
 * reported as UpdateFailure, while the decoder itself answers with an empty optional.
 */
#include "app/update/update_config.h"

#include "app/app_config.h"
#include "app/update/strict_json.h"
#include "app/update/update_models.h"
#include "app/update/update_texts.h"

#include <sodium.h>

#include <vector>

namespace korvane {

namespace {

// A missing port counts as 443, so an address that spells out :443 equals one that leaves it out.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(443) == b.port(443);
}

bool segmentChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// ^[A-Za-z0-9_-]+(?:[./-][A-Za-z0-9_-]+)*$ without "..", checked in one
// pass: "-" belongs to both classes, so only "." and "/" must sit between
// segment characters.
bool safeRelativePath(std::string_view path) {
    // The check of the last character also protects the loop: a separator is never last, so path[i
    // + 1] stays inside the text.
    if (path.empty() || !segmentChar(path.front()) || !segmentChar(path.back())) {
        return false;
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (segmentChar(c)) {
            continue;
        }
        // In "a..b" the first dot is followed by another dot and is refused here, as is the dot in
        // "a./b".
        if ((c != '.' && c != '/') || !segmentChar(path[i + 1])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::string> decodeCanonicalBase64(std::string_view text) {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (text.size() % 4 != 0 || sodium_init() < 0) {
        return std::nullopt;
    }
    // The extra byte keeps the buffer from being empty for an empty text, which is valid and
    // decodes to nothing.
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 1);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium may stop at a foreign character and still report success, so
    // the end must be compared with the end of the text.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    // libsodium ignores set bits after the last byte; the canonical text is
    // the only one that encodes back to itself.
    std::string encoded(sodium_base64_encoded_len(length, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), bytes.data(), length, sodium_base64_VARIANT_ORIGINAL);
    encoded.pop_back(); // the terminating NUL
    if (encoded != text) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(bytes.data()), length);
}

// The origin is judged first, so when both are wrong the failure names the origin.
UpdateConfig::UpdateConfig(std::map<std::string, std::string> keys, const QString& origin)
    : keys_(std::move(keys)), origin_(origin, QUrl::StrictMode) {
    const QString path = origin_.path();
    if (!origin_.isValid() || origin_.scheme() != QStringLiteral("https") || origin_.host().isEmpty() ||
        !origin_.userInfo().isEmpty() || origin_.hasQuery() || origin_.hasFragment() ||
        !(path.isEmpty() || path == QStringLiteral("/"))) {
        throw UpdateFailure(updateText::noOrigin);
    }
    if (keys_.empty()) {
        throw UpdateFailure(updateText::noKeys);
    }
    for (const auto& [id, key] : keys_) {
        if (key.size() != crypto_sign_PUBLICKEYBYTES) {
            throw UpdateFailure(updateText::noKeys);
        }
    }
}

// Each failure, from broken JSON to a repeated id, becomes the same UpdateFailure. An empty object
// gives an empty map and a key of the wrong length is kept; the constructor refuses both.
std::map<std::string, std::string> UpdateConfig::keysFromJson(std::string_view text) {
    Json object;
    try {
        object = strictJson(text);
    } catch (const std::exception&) {
        throw UpdateFailure(updateText::noKeys);
    }
    if (!object.is_object()) {
        throw UpdateFailure(updateText::noKeys);
    }
    std::map<std::string, std::string> keys;
    for (const auto& [id, value] : object.items()) {
        const auto key = value.is_string() ? decodeCanonicalBase64(value.get<std::string>()) : std::nullopt;
        if (!key) {
            throw UpdateFailure(updateText::noKeys);
        }
        keys.emplace(id, *key);
    }
    return keys;
}

UpdateConfig UpdateConfig::production() {
    return UpdateConfig(keysFromJson(AppConfig::builtInUpdateKeys().toStdString()), AppConfig::builtIn().updateOrigin);
}

QUrl UpdateConfig::resolve(const std::string& path) const {
    if (!safeRelativePath(path)) {
        throw UpdateFailure(updateText::unsafePath);
    }
    // The leading slash makes the path start at the root of the origin.
    const QUrl address = origin_.resolved(QUrl(QStringLiteral("/") + QString::fromStdString(path)));
    if (!sameOrigin(address, origin_)) {
        throw UpdateFailure(updateText::unexpectedOrigin);
    }
    return address;
}

} // namespace korvane
