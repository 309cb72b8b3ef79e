#pragma once
// Signs update feeds for tests: an Ed25519 key pair made at test time (its
// private half never leaves the test), envelopes from a payload, and a
// well-formed payload and release to start from.

#include "app/base/json.h"

#include <QDateTime>

#include <filesystem>
#include <map>
#include <string>

namespace korvane::testing {

struct SigningKey {
    std::string id;
    std::string publicKey; // 32 bytes
    std::string secretKey; // 64 bytes, libsodium's form

    [[nodiscard]] static SigningKey generate(std::string id);
    // The seed of an Ed25519 private key in PEM (PKCS #8, as openssl writes it).
    [[nodiscard]] static SigningKey fromPem(const std::filesystem::path& file, std::string id);

    // {id: public key}, as UpdateConfig takes it.
    [[nodiscard]] std::map<std::string, std::string> keys() const;
    // {"<id>": "<base64 public key>"}, the form of the build setting.
    [[nodiscard]] std::string keysJson() const;
};

// {"keyId", "payloadBase64", "signatureBase64"} over exactly these payload bytes.
[[nodiscard]] std::string signFeed(const std::string& payload, const SigningKey& key);
[[nodiscard]] std::string base64(const std::string& bytes);

// A release that passes every rule, for a package of these bytes at `path`.
[[nodiscard]] Json sampleRelease(const std::string& id, const std::string& version, const std::string& package,
                                 const std::string& path, const std::string& applicationId = "korvane_app");
// A payload that passes every rule at `now` (valid from now - 1 h for 24 h).
[[nodiscard]] Json samplePayload(const QDateTime& now, std::int64_t sequence, const Json& releases,
                                 const std::string& architecture = "x64");
// Times as feeds carry them: UTC, "Z".
[[nodiscard]] std::string feedTime(const QDateTime& time);

} // namespace korvane::testing
