// Feed verification: every refusal with its text, and what each does to the
// high-water record.

#include "app/update/feed_verification.h"
#include "app/update/strict_json.h"
#include "app/update/update_repository.h"
#include "app/update/update_store.h"
#include "tools/testsupport/update_test_names.h"
#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace korvane {
namespace {

using testing::feedTime;

// A fixed clock, handed to the repository below, so that expiry cases do not depend on the day the
// tests run.
const QDateTime now(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
// The record is kept per feed, and this name has to match the platform and architecture of the
// InstalledIdentity in the fixture. With another name, storeHigh() would plant a record that the
// repository never reads.
const QString highKey = QStringLiteral("high.desktop/windows/x64/stable.json");

class VerifyTest : public ::testing::Test {
protected:
    VerifyTest() {
        store = waitForTask(UpdateStore::open(dir / "preferences.json"));
        // The repository works on the same store object as the tests, so a record planted with
        // storeHigh() is seen at once and a record it writes is visible through high().
        repository = std::make_unique<UpdateRepository>(
            UpdateConfig(key.keys(), QStringLiteral("https://updates.example")),
            InstalledIdentity{"korvane_app", "windows", "x64", "1.0.1", 3}, *store,
            [] { return QStringLiteral("DIRECT"); }, UpdateHttpOptions{{}, {}, [] { return now; }});
    }

    // The default sequence 6 is one above the record of 5 that the refusal test plants, so an
    // unedited payload counts as newer. The release at index 0 is 1.0.2, above the installed
    // 1.0.1.
    [[nodiscard]] static Json payload(std::int64_t sequence = 6) {
        return samplePayload(now, sequence,
                             Json::array({sampleRelease("r-102", "1.0.2", "package-102", "packages/k-1.0.2.nupkg"),
                                          sampleRelease("r-101", "1.0.1", "package-101", "packages/k-1.0.1.nupkg")}));
    }

    // The failure text, or the accepted release ids joined by ",".
    std::string verify(const std::string& envelope) {
        try {
            const VerifiedFeed feed = waitForTask(repository->verify(envelope));
            std::string ids;
            for (const Release& release : feed.releases) {
                // Ids keep the feed's order: "r-102" first, then ",r-101". A release that was
                // dropped or moved would change the text.
                ids += (ids.empty() ? "" : ",") + release.id();
            }
            // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
            // returns a value.
            EXPECT_EQ(feed.envelope, envelope);
            return ids;
        } catch (const UpdateFailure& failure) {
            // An UpdateFailure is reported by its exact text. Other standard exceptions below
            // collapse into "malformed", so for badly formed input the tests pin the refusal and
            // not its wording.
            return failure.what();
        } catch (const std::exception&) {
            return "malformed";
        }
    }

    void storeHigh(const std::string& text) { waitForTask(store->write(highKey, QString::fromStdString(text))); }
    [[nodiscard]] std::optional<QString> high() const { return store->read(highKey); }

    // Members are destroyed in reverse order: the repository goes before the store it uses, and
    // the directory goes last, after the store over its file.
    testing::TempDir dir;
    const SigningKey key = SigningKey::generate("test-key");
    std::unique_ptr<UpdateStore> store;
    std::unique_ptr<UpdateRepository> repository;
};

TEST_F(VerifyTest, EachRefusalHasItsTextAndLeavesTheRecord) {
    // Shares the key id "test-key" with the fixture's key but is a different key pair. The id
    // lookup therefore succeeds, and the case reaches the signature check.
    const SigningKey stranger = SigningKey::generate("test-key");
    using Edit = std::function<std::string()>;
    // Edits the payload before signing. The signature is then valid, and a refusal must come from
    // the check of the payload's content. The change is captured by value because the returned
    // function runs later, in the loop.
    const auto withPayload = [this](const std::function<void(Json&)>& change) {
        return [this, change] {
            Json p = payload();
            change(p);
            return signFeed(p.dump(), key);
        };
    };
    // Narrows an edit to the first release, r-102, and leaves r-101 intact. Giving the first one
    // the id "r-101" therefore produces a duplicate.
    const auto release = [withPayload](const std::function<void(Json&)>& change) {
        return withPayload([change](Json& p) { change(p["releases"][0]); });
    };
    // Edits the envelope after signing, so the signature still belongs to the original payload.
    // That is why replacing the payload here ends in a signature failure, while the same change
    // through withPayload would be signed correctly.
    const auto envelopeEdit = [this](const std::function<void(Json&)>& change) {
        return [this, change] {
            Json e = Json::parse(signFeed(payload().dump(), key));
            change(e);
            return e.dump();
        };
    };
    const std::string valid = signFeed(payload().dump(), key);
    // Each row spoils one aspect of an otherwise valid feed, so the expected text shows which
    // check caught it. Sizes and times sit just past their limits: 262,145 bytes, 300,001 ms
    // ahead, 2^32 + 1 bytes. Schema 1.0 and sequence 6.0 equal valid integers but are refused
    // because they are written as floating-point numbers. For the duplicate envelope key,
    // substr(1) drops the opening brace and a second keyId is put in front.
    const struct {
        const char* name;
        // Called inside the loop, so each envelope is built only when its case runs.
        Edit envelope;
        // Written out instead of taken from the shared constants, so that a changed message is
        // noticed here.
        const char* expected;
    } cases[] = {
        {"valid", [&] { return valid; }, "r-102,r-101"},
        {"too large", [&] { return valid + std::string(262'145 - valid.size(), ' '); },
         "Update metadata is too large."},
        {"not JSON", [] { return std::string("{\"keyId\":"); }, "malformed"},
        {"duplicate envelope key", [&] { return "{\"keyId\":\"x\"," + valid.substr(1); }, "malformed"},
        {"not an object", [] { return std::string("[]"); }, "malformed"},
        {"unknown key id", envelopeEdit([](Json& e) { e["keyId"] = "other"; }), "The update publisher is not trusted."},
        {"key id not text", envelopeEdit([](Json& e) { e["keyId"] = 1; }), "The update publisher is not trusted."},
        {"payload not base64", envelopeEdit([](Json& e) { e["payloadBase64"] = "@@@@"; }), "malformed"},
        {"payload in the URL alphabet", envelopeEdit([](Json& e) {
             std::string text = e["payloadBase64"].get<std::string>();
             for (char& c : text) {
                 // Maps the two characters in which the standard and URL alphabets differ: '+'
                 // becomes '-', and '/' becomes '_'.
                 c = c == '+' ? '-' : (c == '/' ? '_' : c);
             }
             // The encoded payload may contain neither '+' nor '/', and the replacement would then
             // change nothing. Adding four characters also keeps the length a multiple of four.
             text += "-_-_"; // at least one character of the other alphabet
             e["payloadBase64"] = text;
         }),
         "malformed"},
        {"signature not text", envelopeEdit([](Json& e) { e["signatureBase64"] = nullptr; }), "malformed"},
        {"short signature", envelopeEdit([](Json& e) { e["signatureBase64"] = testing::base64(std::string(63, 's')); }),
         "The update signature is invalid."},
        {"other signer", [&] { return signFeed(payload().dump(), stranger); }, "The update signature is invalid."},
        {"payload changed after signing",
         envelopeEdit([](Json& e) { e["payloadBase64"] = testing::base64(payload(7).dump()); }),
         "The update signature is invalid."},
        {"payload not UTF-8", [&] { return signFeed("{\"a\":\"\xff\"}", key); }, "malformed"},
        {"payload not an object", [&] { return signFeed("[1]", key); }, "malformed"},
        {"payload with a duplicate key", [&] { return signFeed(R"({"schemaVersion":1,"schemaVersion":1})", key); },
         "malformed"},
        {"schema 2", withPayload([](Json& p) { p["schemaVersion"] = 2; }),
         "This update feed is not for this installation."},
        {"schema 1.0", withPayload([](Json& p) { p["schemaVersion"] = 1.0; }),
         "This update feed is not for this installation."},
        {"schema as text", withPayload([](Json& p) { p["schemaVersion"] = "1"; }),
         "This update feed is not for this installation."},
        {"environment", withPayload([](Json& p) { p["environment"] = "staging"; }),
         "This update feed is not for this installation."},
        {"channel missing", withPayload([](Json& p) { p.erase("channel"); }),
         "This update feed is not for this installation."},
        {"platform", withPayload([](Json& p) { p["platform"] = "linux"; }),
         "This update feed is not for this installation."},
        {"architecture", withPayload([](Json& p) { p["architecture"] = "arm64"; }),
         "This update feed is not for this installation."},
        {"distribution", withPayload([](Json& p) { p["distribution"] = "store"; }),
         "This update feed is not for this installation."},
        {"expired now", withPayload([](Json& p) { p["expiresAt"] = feedTime(now); }),
         "Update metadata has expired or the device clock is incorrect."},
        {"generated too far ahead", withPayload([](Json& p) { p["generatedAt"] = feedTime(now.addMSecs(300'001)); }),
         "Update metadata has expired or the device clock is incorrect."},
        {"expires before generated", withPayload([](Json& p) {
             // Both times pass on their own: 200 s ahead is within the 300 s allowance, and an
             // expiry 100 s from now is still in the future. Only their order is wrong.
             p["generatedAt"] = feedTime(now.addSecs(200));
             p["expiresAt"] = feedTime(now.addSecs(100));
         }),
         "Update metadata has expired or the device clock is incorrect."},
        {"valid for more than 48 h", withPayload([](Json& p) {
             // The feed was generated an hour ago and has not expired. Its span is 3,600 s +
             // 169,200 s + 1 ms, which is 48 hours and one millisecond.
             p["generatedAt"] = feedTime(now.addSecs(-3600));
             p["expiresAt"] = feedTime(now.addSecs(172'800 - 3600).addMSecs(1));
         }),
         "Update metadata has expired or the device clock is incorrect."},
        {"time without a zone", withPayload([](Json& p) { p["expiresAt"] = "2026-06-02T10:00:00"; }),
         "Update metadata has expired or the device clock is incorrect."},
        {"time that does not parse", withPayload([](Json& p) { p["expiresAt"] = "tomorrow"; }), "malformed"},
        {"time not text", withPayload([](Json& p) { p["generatedAt"] = 0; }), "malformed"},
        {"sequence 0", withPayload([](Json& p) { p["feedSequence"] = 0; }), "Invalid update sequence."},
        {"sequence 6.0", withPayload([](Json& p) { p["feedSequence"] = 6.0; }), "Invalid update sequence."},
        {"sequence missing", withPayload([](Json& p) { p.erase("feedSequence"); }), "Invalid update sequence."},
        {"rollback", withPayload([](Json& p) { p["feedSequence"] = 4; }),
         "An older or conflicting update feed was rejected."},
        {"same sequence, other payload", withPayload([](Json& p) { p["feedSequence"] = 5; }),
         "An older or conflicting update feed was rejected."},
        {"releases not a list", withPayload([](Json& p) { p["releases"] = Json::object(); }), "malformed"},
        {"release not an object", withPayload([](Json& p) { p["releases"][0] = 1; }), "malformed"},
        {"release rule", release([](Json& r) { r["build"] = 0; }), "Invalid release metadata."},
        {"other application", release([](Json& r) { r["applicationId"] = "other"; }), "Invalid release identity."},
        {"repeated release id", release([](Json& r) { r["releaseId"] = "r-101"; }), "Invalid release identity."},
        {"manual download", release([](Json& r) { r["manualDownloadPath"] = "https://x"; }),
         "Invalid manual download."},
        {"no artifact", release([](Json& r) { r.erase("artifact"); }), "Invalid update artifact."},
        {"artifact not an object", release([](Json& r) { r["artifact"] = "x"; }), "malformed"},
        {"upper-case digest", release([](Json& r) {
             std::string digest = r["artifact"]["sha256"].get<std::string>();
             for (char& c : digest) {
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             }
             r["artifact"]["sha256"] = digest + "";
             if (digest == r["artifact"]["sha256"].get<std::string>()) {
                 r["artifact"]["sha256"] = std::string(63, 'a') + "A";
             }
         }),
         "Invalid update artifact."},
        {"byteLength 0", release([](Json& r) { r["artifact"]["byteLength"] = 0; }), "Invalid update artifact."},
        {"byteLength 2^32 + 1", release([](Json& r) { r["artifact"]["byteLength"] = 4'294'967'297LL; }),
         "Invalid update artifact."},
        {"byteLength as text", release([](Json& r) { r["artifact"]["byteLength"] = "11"; }),
         "Invalid update artifact."},
        {"format zip", release([](Json& r) { r["artifact"]["format"] = "zip"; }), "Invalid update artifact."},
        {"empty signer", release([](Json& r) { r["artifact"]["expectedSigner"] = ""; }), "Invalid update artifact."},
        {"path not text", release([](Json& r) { r["artifact"]["relativePath"] = 1; }), "malformed"},
        {"path with ..", release([](Json& r) { r["artifact"]["relativePath"] = "packages/../x.nupkg"; }),
         "Unsafe update artifact path."},
        {"minimum not text", withPayload([](Json& p) { p["minimumRequiredVersion"] = 1; }),
         "Invalid required update policy."},
        {"minimum not strict", withPayload([](Json& p) { p["minimumRequiredVersion"] = "1.0"; }),
         "Invalid stable release version."},
        {"minimum above every release", withPayload([](Json& p) { p["minimumRequiredVersion"] = "1.0.3"; }),
         "Invalid required update policy."},
        {"minimum reached only by a disabled release", withPayload([](Json& p) {
             // Only r-102 reaches 1.0.2. Once it is disabled, the best remaining release is 1.0.1,
             // so the minimum cannot be met.
             p["minimumRequiredVersion"] = "1.0.2";
             p["releases"][0]["enabled"] = false;
         }),
         "Invalid required update policy."},
    };
    // Sequence 5 makes the default payload newer and sequence 4 older. The digest of 64 "d"
    // matches none of the payloads, so a feed with sequence 5 counts as a conflict and not as a
    // repeat.
    const std::string record = R"({"sequence":5,"digest":")" + std::string(64, 'd') + R"("})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Planted again for each row, because the accepted one moves the record to sequence 6.
        // Later rows also carry 6 with other bytes, and would then be refused as conflicting
        // before their own fault was shown.
        storeHigh(record);
        const std::string outcome = verify(c.envelope());
        EXPECT_EQ(outcome, c.expected);
        if (outcome != "r-102,r-101") {
            // Compared as text, so even rewriting the same values in another layout would fail. A
            // refused feed must not touch the record at all.
            EXPECT_EQ(high(), QString::fromStdString(record));
        }
    }
}

TEST_F(VerifyTest, EdgesOfTheValidityWindowPass) {
    // The accepted side of the limits in the refusal test: 300 s ahead passes where 300,001 ms
    // fails, and exactly 48 hours passes where one more millisecond fails.
    const struct {
        const char* name;
        QDateTime generated;
        QDateTime expires;
    } cases[] = {
        {"generated exactly 300 s ahead", now.addSecs(300), now.addSecs(3600)},
        {"exactly 48 hours", now.addSecs(-3600), now.addSecs(172'800 - 3600)},
        {"expires a millisecond from now", now.addSecs(-10), now.addMSecs(1)},
    };
    // The cases share one store, and each accepted feed raises the record. The sequence therefore
    // climbs to 11, 12 and 13, then 14 for the offset case; a repeated number with other bytes
    // would be refused.
    std::int64_t sequence = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json p = payload(++sequence);
        p["generatedAt"] = feedTime(c.generated);
        p["expiresAt"] = feedTime(c.expires);
        EXPECT_EQ(verify(signFeed(p.dump(), key)), "r-102,r-101");
    }
    // An offset other than Z is a zone as well.
    Json p = payload(++sequence);
    // 14:30 at +02:00 is 12:30 UTC, half an hour after the fixed clock. Read as UTC it would also
    // lie in the future, so this case is about accepting the offset form.
    p["expiresAt"] = "2026-06-01T14:30:00+02:00";
    EXPECT_EQ(verify(signFeed(p.dump(), key)), "r-102,r-101");
}

TEST_F(VerifyTest, AcceptedFeedsMoveTheRecordForwardOnly) {
    Json p = payload(6);
    p["minimumRequiredVersion"] = "1.0.2";
    // The exact bytes are kept, because the stored digest covers the payload as it was signed and
    // not its parsed content.
    const std::string first = p.dump();
    EXPECT_EQ(verify(signFeed(first, key)), "r-102,r-101");
    const Json record = strictJson(high()->toStdString());
    // Comparing the whole object also proves that the record holds no further fields. The digest
    // is that of the payload, not of the envelope around it.
    EXPECT_EQ(record, Json({{"sequence", 6}, {"digest", sha256Hex(first)}, {"minimumRequiredVersion", "1.0.2"}}));
    EXPECT_EQ(repository->minimumRequiredVersion(), "1.0.2");

    // The same feed again passes and writes nothing.
    waitForTask(store->write(highKey, QString::fromStdString(record.dump(2))));
    EXPECT_EQ(verify(signFeed(first, key)), "r-102,r-101");
    // The record was stored again with indentation, which changes its text but not its values. Had
    // verification saved it once more in its own layout, this comparison would show it.
    EXPECT_EQ(high(), QString::fromStdString(record.dump(2)));

    // Same sequence, other bytes: refused; an older one too.
    Json changed = p;
    // Only the notes differ and the sequence stays 6, so the digest is the one thing that gives
    // the change away.
    changed["releases"][0]["notes"] = "Other notes.";
    EXPECT_EQ(verify(signFeed(changed.dump(), key)), "An older or conflicting update feed was rejected.");
    EXPECT_EQ(verify(signFeed(payload(5).dump(), key)), "An older or conflicting update feed was rejected.");

    // A newer feed without a minimum clears the stored one.
    EXPECT_EQ(verify(signFeed(payload(7).dump(), key)), "r-102,r-101");
    // The feed with sequence 7 was accepted although two refusals came before it, so a refused
    // feed does not block later ones.
    EXPECT_EQ(strictJson(high()->toStdString())["sequence"], 7);
    EXPECT_FALSE(repository->minimumRequiredVersion());
}

TEST_F(VerifyTest, AnUnreadableRecordCountsAsNoneAndIsRewritten) {
    // Each text is broken in its own way: not JSON, not an object, a sequence given as text, a
    // fractional sequence without a digest, and a minimum that is a number.
    for (const char* broken : {"{not json", "[]", R"({"sequence":"9","digest":"x"})", R"({"sequence":9.5})",
                               R"({"sequence":9,"digest":"x","minimumRequiredVersion":1})"}) {
        SCOPED_TRACE(broken);
        storeHigh(broken);
        // Asking for the minimum must give none for a damaged record, and must not throw.
        EXPECT_FALSE(repository->minimumRequiredVersion());
        // Sequence 3 is below the 9 found in three of these records. Acceptance therefore shows
        // that a damaged record is discarded whole, with no part of it still used for the rollback
        // check.
        EXPECT_EQ(verify(signFeed(payload(3).dump(), key)), "r-102,r-101");
        EXPECT_EQ(strictJson(high()->toStdString())["sequence"], 3);
    }
}

TEST_F(VerifyTest, AFeedOfExactlyTheLimitIsRead) {
    const std::string valid = signFeed(payload().dump(), key);
    // Trailing spaces raise the size to 262,144 bytes without changing the JSON, so only the
    // length is tested. One byte more is the "too large" case above.
    EXPECT_EQ(verify(valid + std::string(262'144 - valid.size(), ' ')), "r-102,r-101");
}

// The check itself holds no state: the stored record goes in and the one to
// store comes out, so a caller that writes it is the only one that moves it.
TEST(FeedVerification, TakesTheStoredRecordAndReturnsTheNext) {
    const SigningKey key = SigningKey::generate("test-key");
    const UpdateConfig config(key.keys(), QStringLiteral("https://updates.example"));
    const InstalledIdentity identity{"korvane_app", "windows", "x64", "1.0.1", 3};
    Json p = samplePayload(now, 6, Json::array({sampleRelease("r-102", "1.0.2", "package", "packages/k.nupkg")}));
    p["minimumRequiredVersion"] = "1.0.2";
    // Signed and hashed from the same string, so the digest in the expected record is the one
    // verification must compute.
    const std::string bytes = p.dump();
    const std::string digest = sha256Hex(bytes);
    // The one record that each accepted case must return, whatever was stored before.
    const FeedHighWater next{6, digest, "1.0.2"};
    const struct {
        const char* name;
        std::optional<FeedHighWater> stored;
        const char* failure; // none: accepted with the record `next`
    } cases[] = {
        {"first feed", std::nullopt, nullptr},
        {"same feed, minimum not yet stored", FeedHighWater{6, digest, std::nullopt}, nullptr},
        {"older record", FeedHighWater{5, "x", std::nullopt}, nullptr},
        {"same sequence, other payload", FeedHighWater{6, "x", "1.0.2"},
         "An older or conflicting update feed was rejected."},
        {"newer record", FeedHighWater{7, digest, "1.0.2"}, "An older or conflicting update feed was rejected."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string envelope = signFeed(bytes, key);
        try {
            // The time and the stored record are plain arguments, so no store or repository is
            // needed here.
            const FeedVerification verified = verifyFeed(envelope, config, identity, now, c.stored);
            // A null failure means acceptance was expected; arriving here with a text set fails
            // the case.
            EXPECT_EQ(c.failure, nullptr);
            EXPECT_EQ(verified.highWater, next);
            EXPECT_EQ(verified.feed.envelope, envelope);
            // Fatal, because the next line reads the first element, which an empty list does not
            // have.
            ASSERT_EQ(verified.feed.releases.size(), 1U);
            EXPECT_EQ(verified.feed.releases[0].id(), "r-102");
        } catch (const UpdateFailure& failure) {
            // Fatal on null, so that an unexpected refusal is reported with its own text and the
            // comparison below has a string to work with.
            ASSERT_NE(c.failure, nullptr) << failure.what();
            EXPECT_STREQ(failure.what(), c.failure);
        }
    }
}

} // namespace
} // namespace korvane
