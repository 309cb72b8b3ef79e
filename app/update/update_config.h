#pragma once
// Where updates come from: the one HTTPS origin and the public keys that may
// sign the feed, and the turning of feed-relative paths into addresses.

#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

class UpdateConfig final {
public:
    // key id -> 32-byte Ed25519 public key. Throws UpdateFailure "Updates
    // require a configured HTTPS origin." or "Update signing keys are not configured.".
    UpdateConfig(std::map<std::string, std::string> keys, const QString& origin);

    // The build's origin and its one signing key (CMake settings
    // KORVANE_UPDATE_ORIGIN and KORVANE_UPDATE_KEYS).
    [[nodiscard]] static UpdateConfig production();

    // A JSON object from key id to the key's base64 text, the form of the
    // build setting; throws UpdateFailure "Update signing keys are not configured.".
    [[nodiscard]] static std::map<std::string, std::string> keysFromJson(std::string_view text);

    [[nodiscard]] const QUrl& origin() const { return origin_; }
    [[nodiscard]] const std::map<std::string, std::string>& keys() const { return keys_; }

    // The address of a feed-relative path; throws UpdateFailure "Unsafe
    // update artifact path." or "Unexpected update origin.".
    [[nodiscard]] QUrl resolve(const std::string& path) const;

private:
    std::map<std::string, std::string> keys_;
    QUrl origin_;
};

// Standard base64 with padding, nothing else (no whitespace, no URL
// alphabet, no stray bits after the last byte); none when the text is not
// exactly that.
[[nodiscard]] std::optional<std::string> decodeCanonicalBase64(std::string_view text);

} // namespace korvane
