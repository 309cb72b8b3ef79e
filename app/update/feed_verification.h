#pragma once
// The checks of a signed update feed as one pure function: the envelope's
// bytes, the trusted keys and origin, the installation, the time and the
// stored high-water record in; the verified feed and the record to store, or
// one failure, out. No network and no store, so it is tested as a table and
// fuzzed.

#include "app/update/update_config.h"
#include "app/update/update_models.h"

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The last accepted feed of one installation.
struct FeedHighWater {
    std::int64_t sequence = 0;
    std::string digest; // SHA-256 of the payload, lower-case hexadecimal
    std::optional<std::string> minimum;

    bool operator==(const FeedHighWater&) const = default;
};

struct FeedVerification {
    VerifiedFeed feed;
    // The record after this feed; equal to the stored one when nothing changed.
    FeedHighWater highWater;
};

// Both while reading the feed and before verifying it.
inline constexpr std::int64_t maximumFeedBytes = 262'144;

// Throws UpdateFailure for a broken rule of policy; any other failure (a
// member of the wrong kind, bad base64 or UTF-8, a time that does not parse)
// is a malformed feed, shown as the general text.
[[nodiscard]] FeedVerification verifyFeed(std::string envelopeText, const UpdateConfig& config,
                                          const InstalledIdentity& identity, const QDateTime& now,
                                          const std::optional<FeedHighWater>& stored);

// The feed's rules for one release of this installation: its application id,
// no manual download, a well-formed artifact on the configured origin.
void checkFeedRelease(const Release& release, const UpdateConfig& config, const InstalledIdentity& identity);

// SHA-256 of bytes in lower-case hexadecimal.
[[nodiscard]] std::string sha256Hex(std::string_view bytes);

} // namespace korvane
