// Any envelope that an update origin (or a forged one) serves: the feed
// verification never crashes and ends in a verified feed or one failure. The
// input's first byte picks the stored high-water record, so that the rules of
// sequence and digest are reached too; the key pair is fixed, and feeds
// signed with it are in the seed corpus.

#include "app/update/feed_verification.h"
#include "tools/fuzz/fuzz_check.h"

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

using korvane::fuzz::require;

namespace {

// The public half of the seeds' signing key, whose private half is the
// SHA-256 of "korvane feed verification fuzz key".
constexpr const char* publicKey = "noRa/T8fCAUUgAH5dFlOjQteduujjFTQmyjdr5RMhs8=";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool initialised = sodium_init() >= 0;
    require(initialised);
    static const korvane::UpdateConfig config(
        korvane::UpdateConfig::keysFromJson(std::string(R"({"fuzz-key":")") + publicKey + "\"}"),
        QStringLiteral("https://updates.example"));
    static const korvane::InstalledIdentity identity{"korvane_app", "windows", "x64", "1.0.1", 3};
    static const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
    if (size == 0) {
        return 0;
    }
    std::optional<korvane::FeedHighWater> stored;
    if (data[0] % 3 == 1) {
        stored = korvane::FeedHighWater{5, "0", std::nullopt};
    } else if (data[0] % 3 == 2) {
        stored = korvane::FeedHighWater{6, "0", "1.0.2"};
    }
    const std::string envelope(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        const auto verified = korvane::verifyFeed(envelope, config, identity, now, stored);
        require(verified.feed.envelope == envelope);
        require(verified.highWater.sequence >= 1 && verified.highWater.digest.size() == 64);
        require(!stored || verified.highWater.sequence >= stored->sequence);
    } catch (const std::exception&) {
    }
    return 0;
}
