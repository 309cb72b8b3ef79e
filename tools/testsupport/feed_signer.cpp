/*
 * Builds signed update feeds for tests with libsodium's Ed25519 functions. A release made from a
 * package's bytes goes into a payload, the payload's text is signed with a generated or loaded
 * key, and the key's public half is handed to whatever verifies the feed.
 */
#include "tools/testsupport/feed_signer.h"

#include "app/update/update_repository.h"

#include <sodium.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace korvane::testing {

namespace {

// Decoded bytes are fewer than the characters, so a buffer of the text's size is enough. Line ends
// are skipped, which matters for CRLF files, where getline leaves the '\r'.
std::string unbase64(const std::string& text) {
    std::vector<unsigned char> bytes(text.size());
    std::size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), "\r\n", &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        throw std::runtime_error("not base64");
    }
    return std::string(reinterpret_cast<const char*>(bytes.data()), length);
}

} // namespace

SigningKey SigningKey::generate(std::string id) {
    // A repeated call returns 1, not an error, so only a negative result is a failure.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
    // Both strings get their full size first, since libsodium writes straight into their buffers.
    SigningKey key{std::move(id), std::string(crypto_sign_PUBLICKEYBYTES, '\0'),
                   std::string(crypto_sign_SECRETKEYBYTES, '\0')};
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(key.publicKey.data()),
                        reinterpret_cast<unsigned char*>(key.secretKey.data()));
    return key;
}

SigningKey SigningKey::fromPem(const std::filesystem::path& file, std::string id) {
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
    std::ifstream in(file);
    std::string line;
    std::string body;
    while (std::getline(in, line)) {
        if (!line.starts_with("-----")) {
            body += line;
        }
    }
    // PKCS #8 for Ed25519 ends with the 32-byte seed.
    const std::string der = unbase64(body);
    // Also keeps the subtraction below from wrapping. A file that can't be opened gives an empty
    // body and ends here too.
    if (der.size() < 32) {
        throw std::runtime_error("not an Ed25519 private key: " + file.string());
    }
    SigningKey key{std::move(id), std::string(crypto_sign_PUBLICKEYBYTES, '\0'),
                   std::string(crypto_sign_SECRETKEYBYTES, '\0')};
    // The usual 48-byte encoding has its seed in bytes 16 to 47. The seed fixes both halves, so
    // the same file gives the same key pair each time.
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(key.publicKey.data()),
                             reinterpret_cast<unsigned char*>(key.secretKey.data()),
                             reinterpret_cast<const unsigned char*>(der.data() + der.size() - 32));
    return key;
}

std::map<std::string, std::string> SigningKey::keys() const {
    return {{id, publicKey}};
}

// Base64 here, because raw key bytes are not valid JSON text; keys() gives them raw.
std::string SigningKey::keysJson() const {
    return Json{{id, base64(publicKey)}}.dump();
}

std::string base64(const std::string& bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a closing NUL, which must not stay in the text: 32 bytes need 45,
    // of which 44 are kept.
    text.pop_back();
    return text;
}

// The signature covers the raw payload bytes, not their base64 form or the envelope. Carrying the
// payload as base64 keeps those exact bytes, whatever happens to the JSON around them.
std::string signFeed(const std::string& payload, const SigningKey& key) {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                         reinterpret_cast<const unsigned char*>(key.secretKey.data()));
    return Json{{"keyId", key.id}, {"payloadBase64", base64(payload)}, {"signatureBase64", base64(signature)}}.dump();
}

Json sampleRelease(const std::string& id, const std::string& version, const std::string& package,
                   const std::string& path, const std::string& applicationId) {
    // Size and hash come from the package bytes given, so a test that wants a mismatch must serve
    // other bytes or edit the result.
    return Json{{"releaseId", id},
                {"applicationId", applicationId},
                {"displayVersion", version},
                {"minimumOs", "10.0.17763"},
                {"notes", "Fixes and improvements."},
                {"build", 1},
                {"enabled", true},
                {"rolloutPercentage", 100},
                {"artifact",
                 {{"byteLength", package.size()},
                  {"sha256", sha256Hex(package)},
                  {"format", "nupkg"},
                  {"expectedSigner", "Korvane Test Signer"},
                  {"relativePath", path}}}};
}

std::string feedTime(const QDateTime& time) {
    // Converted to UTC first so that the text ends in Z: 14:00 at +02:00 becomes 12:00:00.000Z.
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

Json samplePayload(const QDateTime& now, std::int64_t sequence, const Json& releases, const std::string& architecture) {
    // Valid from one hour before now to 23 hours after. Passing a time 24 hours in the past
    // therefore gives a feed that expired an hour ago.
    return Json{{"schemaVersion", 1},
                {"environment", "production"},
                {"channel", "stable"},
                {"platform", "windows"},
                {"architecture", architecture},
                {"distribution", "desktop"},
                {"generatedAt", feedTime(now.addSecs(-3600))},
                {"expiresAt", feedTime(now.addSecs(23 * 3600))},
                {"feedSequence", sequence},
                {"releases", releases}};
}

} // namespace korvane::testing
