/*
 * Decides whether the text of a signed update feed may be used by this installation. verifyFeed
 * works from the outside in: the envelope's size and form, the signature over the decoded payload,
 * then the payload's audience, validity span, sequence, releases and required version. The order
 * matters, because the payload is parsed only after a configured key has vouched for its exact
 * bytes. The first broken rule ends the run with an exception, so there is no partly accepted
 * feed. Nothing is stored here: the caller passes in the last accepted record and gets the next
 * one back.
 */
#include "app/update/feed_verification.h"

#include "app/data/iso_time.h"
#include "app/update/strict_json.h"
#include "app/update/update_texts.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace korvane {

namespace {

// A feed that broke a rule of form rather than of policy (a member of the
// wrong kind, bad base64 or UTF-8, a time that does not parse).
class MalformedFeed final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Needed once for the envelope and again for the decoded payload, since base64 text can be valid
// UTF-8 while the bytes it carries are not.
void requireUtf8(const std::string& bytes, const char* what) {
    if (!isValidUtf8(bytes)) {
        throw MalformedFeed(std::string(what) + " is not valid UTF-8");
    }
}

// A missing member comes back as a shared null, so callers cannot tell it from an explicit null
// and their type checks refuse both. The result otherwise refers into `object`, which must outlive
// it.
const Json& member(const Json& object, const char* name) {
    static const Json absent;
    const auto found = object.find(name);
    return found == object.end() ? absent : *found;
}

std::string text(const Json& object, const char* name) {
    const Json& value = member(object, name);
    if (!value.is_string()) {
        throw MalformedFeed(std::string("\"") + name + "\" is not a text");
    }
    return value.get<std::string>();
}

// Looks only behind the "T", because the date has hyphens of its own: 2030-01-02T03:04:05 has no
// zone, 2030-01-02T03:04:05+02:00 has one.
bool hasZone(const std::string& time) {
    const auto t = time.find_first_of("Tt");
    if (t == std::string::npos) {
        return false;
    }
    const std::string tail = time.substr(t + 1);
    return tail.ends_with('Z') || tail.ends_with('z') || tail.find_first_of("+-") != std::string::npos;
}

// A feed time in UTC. Without a zone designator its meaning would depend on
// the device's time zone, so it is refused like an expired feed.
QDateTime feedTime(const Json& payload, const char* name) {
    const std::string value = text(payload, name);
    const auto parsed = parseIsoTime(QString::fromStdString(value));
    if (!parsed) {
        throw MalformedFeed(std::string("\"") + name + "\" is not an ISO-8601 time");
    }
    // Comes after parsing, so text that is no time at all is malformed, while a readable time
    // without a zone breaks a rule of policy.
    if (!hasZone(value)) {
        throw UpdateFailure(updateText::expired);
    }
    return parsed->toUTC();
}

// Upper-case digits are refused too, in keeping with the form sha256Hex produces: 32 bytes, two
// lower-case digits each.
bool isLowerHex64(const std::string& value) {
    return value.size() == 64 && std::all_of(value.begin(), value.end(),
                                             [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A missing artifact is a policy failure, one of the wrong kind a malformed feed. The path is
// resolved last and the result dropped; the call is there only for its refusal of a bad path.
void checkArtifact(const Json& release, const UpdateConfig& config) {
    const auto found = release.find("artifact");
    if (found == release.end()) {
        throw UpdateFailure(updateText::badArtifact);
    }
    if (!found->is_object()) {
        throw MalformedFeed("\"artifact\" is not an object");
    }
    const Json& artifact = *found;
    const Json& length = member(artifact, "byteLength");
    const Json& digest = member(artifact, "sha256");
    const Json& signer = member(artifact, "expectedSigner");
    // Each type test must stand before the read it guards, as reading a value of another kind
    // would fail differently. The length runs from 1 to 4,294,967,296 bytes, both included.
    const bool valid = isJsonInteger(length) && jsonInteger(length) >= 1 && jsonInteger(length) <= (1LL << 32) &&
                       digest.is_string() && isLowerHex64(digest.get<std::string>()) &&
                       member(artifact, "format") == Json("nupkg") && signer.is_string() &&
                       !signer.get<std::string>().empty();
    if (!valid) {
        throw UpdateFailure(updateText::badArtifact);
    }
    (void)config.resolve(text(artifact, "relativePath"));
}

} // namespace

std::string sha256Hex(std::string_view bytes) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // One character longer than the 64 digits, for the zero that sodium_bin2hex writes at the end;
    // the returned string leaves it out.
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

void checkFeedRelease(const Release& release, const UpdateConfig& config, const InstalledIdentity& identity) {
    if (release.applicationId() != identity.applicationId) {
        throw UpdateFailure(updateText::badIdentity);
    }
    // The key's presence is enough: even a null value refuses the release.
    if (release.json().contains("manualDownloadPath")) {
        throw UpdateFailure(updateText::manualDownload);
    }
    checkArtifact(release.json(), config);
}

FeedVerification verifyFeed(std::string envelopeText, const UpdateConfig& config, const InstalledIdentity& identity,
                            const QDateTime& now, const std::optional<FeedHighWater>& stored) {
    // 1-2: size and form of the envelope.
    if (envelopeText.size() > static_cast<std::size_t>(maximumFeedBytes)) {
        // Exactly 262,144 bytes still pass. Checking the size first keeps larger input away from
        // the parser.
        throw UpdateFailure(updateText::tooLarge);
    }
    requireUtf8(envelopeText, "the update feed");
    const Json envelope = strictJson(envelopeText);
    if (!envelope.is_object()) {
        throw MalformedFeed("the update feed is not a JSON object");
    }

    // 3-5: a configured key signed the payload.
    const Json& keyId = member(envelope, "keyId");
    // A key id that is missing or not a text ends up like an unknown one. The id only selects
    // among the configured keys; the envelope cannot bring its own.
    const auto key = keyId.is_string() ? config.keys().find(keyId.get<std::string>()) : config.keys().end();
    if (key == config.keys().end()) {
        throw UpdateFailure(updateText::untrusted);
    }
    const auto payloadBytes = decodeCanonicalBase64(text(envelope, "payloadBase64"));
    const auto signature = decodeCanonicalBase64(text(envelope, "signatureBase64"));
    if (!payloadBytes || !signature) {
        throw MalformedFeed("the update feed's payload or signature is not base64");
    }
    // The length must be tested first: the verify call takes no signature length and reads
    // crypto_sign_BYTES regardless, past the end of a shorter one. It returns 0 for a valid
    // signature.
    if (signature->size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                    reinterpret_cast<const unsigned char*>(payloadBytes->data()), payloadBytes->size(),
                                    reinterpret_cast<const unsigned char*>(key->second.data())) != 0) {
        throw UpdateFailure(updateText::badSignature);
    }

    // 6-7: the payload is for this installation.
    requireUtf8(*payloadBytes, "the update payload");
    const Json payload = strictJson(*payloadBytes);
    if (!payload.is_object()) {
        throw MalformedFeed("the update payload is not a JSON object");
    }
    const Json& schema = member(payload, "schemaVersion");
    if (!isJsonInteger(schema) || jsonInteger(schema) != 1) {
        throw UpdateFailure(updateText::notForThis);
    }
    // Only the architecture comes from the installation. The comparison is exact in kind and case,
    // so "Windows" or a missing member is refused.
    const std::pair<const char*, std::string> expected[] = {{"environment", "production"},
                                                            {"channel", "stable"},
                                                            {"platform", "windows"},
                                                            {"architecture", identity.architecture},
                                                            {"distribution", "desktop"}};
    for (const auto& [name, value] : expected) {
        if (member(payload, name) != Json(value)) {
            throw UpdateFailure(updateText::notForThis);
        }
    }

    // 8: the validity span, in UTC.
    const QDateTime current = now.toUTC();
    const QDateTime generated = feedTime(payload, "generatedAt");
    const QDateTime expires = feedTime(payload, "expiresAt");
    // At 12:00:00 a feed generated at 12:05:00 passes and one from 12:05:01 does not, which leaves
    // room for a slow device clock. The span may be 48 hours at most and the end must still lie
    // ahead, so no accepted feed was generated 48 hours ago or earlier.
    if (!(expires > current) || generated > current.addSecs(300) || !(expires > generated) ||
        generated.msecsTo(expires) > 172'800'000) {
        throw UpdateFailure(updateText::expired);
    }

    // 9-11: sequence against the high-water record.
    const Json& sequenceValue = member(payload, "feedSequence");
    if (!isJsonInteger(sequenceValue) || jsonInteger(sequenceValue) < 1) {
        throw UpdateFailure(updateText::badSequence);
    }
    const std::int64_t sequence = jsonInteger(sequenceValue);
    const std::string digest = sha256Hex(*payloadBytes);
    // With 7 stored, 6 is refused, 8 passes, and 7 passes only with the same payload digest, so
    // fetching the same feed again is fine. Without a record, any sequence from 1 up is accepted.
    if (stored && (sequence < stored->sequence || (sequence == stored->sequence && digest != stored->digest))) {
        throw UpdateFailure(updateText::rollback);
    }

    // 12-13: the releases.
    const Json& list = member(payload, "releases");
    if (!list.is_array()) {
        throw MalformedFeed("\"releases\" is not an array");
    }
    std::vector<Release> releases;
    releases.reserve(list.size());
    for (const Json& object : list) {
        if (!object.is_object()) {
            throw MalformedFeed("a release is not an object");
        }
        releases.emplace_back(object);
    }
    std::set<std::string> ids;
    // One duplicate id or one bad release refuses the whole feed; none is skipped.
    for (const Release& release : releases) {
        if (!ids.insert(release.id()).second) {
            throw UpdateFailure(updateText::badIdentity);
        }
        checkFeedRelease(release, config, identity);
    }

    // 14: a required version must be reachable.
    std::optional<std::string> minimum;
    // Asks for the key itself, because member() would make an explicit null look absent; here null
    // is refused. It also makes the [] below valid, which on a const object needs an existing key.
    if (payload.contains("minimumRequiredVersion")) {
        const Json& value = payload["minimumRequiredVersion"];
        if (!value.is_string()) {
            throw UpdateFailure(updateText::badPolicy);
        }
        // Comparing the text with itself can matter only by throwing. Without it, a feed with no
        // enabled release would never have its minimum read as a version.
        minimum = value.get<std::string>();
        (void)compareVersions(*minimum, *minimum);
        // For a minimum of 1.0.3, an enabled 1.0.2 beside a disabled 1.0.4 is refused; an enabled
        // 1.0.3 is enough. An empty release list fails here, though it passes when no minimum is
        // set.
        const bool reachable = std::any_of(releases.begin(), releases.end(), [&minimum](const Release& release) {
            return release.enabled() && compareVersions(release.displayVersion(), *minimum) >= 0;
        });
        if (!reachable) {
            throw UpdateFailure(updateText::badPolicy);
        }
    }

    // The minimum is this feed's alone: if the feed names none, the new record has none, whatever
    // the stored one held.
    FeedHighWater highWater{sequence, digest, std::move(minimum)};
    return FeedVerification{VerifiedFeed{std::move(releases), std::move(envelopeText)}, std::move(highWater)};
}

} // namespace korvane
