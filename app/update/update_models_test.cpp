/*
 * Checks the version ordering, the release rules, artifact identity, the installed identity and
 * the status lines. The version and release rules are tables of cases run in a loop, with a trace
 * naming the failing row. Tests that need a release start from validRelease() and change what they
 * examine, so a refusal can be traced to that change.
 */
#include "app/update/update_models.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

Json validRelease() {
    // Satisfies every constructor rule and leaves out the optional members. The artifact values
    // are mere placeholders, which works because the constructor does not examine them. Their
    // order matters to the sameArtifact test.
    return Json::parse(R"({"releaseId": "r1", "applicationId": "korvane_app", "displayVersion": "1.2.3",
        "minimumOs": "10.0.17763", "notes": "Notes", "build": 3, "enabled": true, "rolloutPercentage": 50,
        "artifact": {"byteLength": 10, "sha256": "x", "format": "nupkg", "expectedSigner": "s", "relativePath": "p"}})");
}

std::string failureOf(const Json& object) {
    try {
        // Construction alone runs the validation. Only UpdateFailure is turned into text; an
        // exception of another type escapes and fails the calling test.
        Release release(object);
        return "accepted";
    } catch (const UpdateFailure& failure) {
        return failure.what();
    }
}

TEST(CompareVersions, OrdersStrictVersionsAndRefusesTheRest) {
    // Most refusals have the bad version on the left; "1.2.3" against "1.2" shows that the right
    // side is checked as well.
    const struct {
        const char* a;
        const char* b;
        int sign; // -1, 0, 1, or 2 for a refusal
    } cases[] = {
        {"1.10.0", "1.9.9", 1},
        {"1.2.3", "1.2.3", 0},
        {"0.0.1", "0.1.0", -1},
        {"2.0.0", "10.0.0", -1},
        // Components longer than 64 bits still compare as numbers.
        {"1.0.99999999999999999999999", "1.0.100000000000000000000000", -1},
        {"01.2.3", "1.2.3", 2},
        {"1.2", "1.2.3", 2},
        {"1.2.3.4", "1.2.3", 2},
        {"1.2.3-beta", "1.2.3", 2},
        {"v1.2.3", "1.2.3", 2},
        {" 1.2.3", "1.2.3", 2},
        {"1.2.3 ", "1.2.3", 2},
        {"1..3", "1.2.3", 2},
        {"", "1.2.3", 2},
        {"1.2.3", "1.2", 2},
        {"+1.2.3", "1.2.3", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        if (c.sign == 2) {
            try {
                (void)compareVersions(c.a, c.b);
                // Reached only if nothing was thrown. It records a failure without leaving the
                // test, so the remaining rows still run.
                ADD_FAILURE() << "accepted";
            } catch (const UpdateFailure& failure) {
                EXPECT_STREQ(failure.what(), "Invalid stable release version.");
            }
            continue;
        }
        const int order = compareVersions(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since callers are promised only its sign. The swapped
        // call below must give the opposite sign, and 0 stays 0.
        EXPECT_EQ((order > 0) - (order < 0), c.sign);
        const int reverse = compareVersions(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
    }
}

TEST(Release, ValidatesEveryMemberInOrder) {
    const std::string notes8192(8192, 'n');
    // Two-byte characters: 4,096 of them are 8,192 bytes, one more is over.
    std::string wide;
    // 4,097 characters make 8,194 bytes, so this text would pass a limit counted in characters and
    // fails one counted in bytes.
    for (int i = 0; i < 4097; ++i) {
        wide += "\xc3\xa9";
    }
    // Json::parse supplies the numbers whose parsed form matters: 1e0 becomes floating point, and
    // 9223372036854775808 becomes an unsigned value one above the signed maximum. A version that
    // is text but not strict gives the version message, while a version that is not text fails
    // earlier with the general one.
    const struct {
        const char* name;
        const char* member;
        Json value; // discarded: remove the member
        const char* outcome;
    } cases[] = {
        {"valid", "build", 3, "accepted"},
        {"no release id", "releaseId", Json(Json::value_t::discarded), "Invalid release metadata."},
        {"numeric application id", "applicationId", 7, "Invalid release metadata."},
        {"null notes", "notes", nullptr, "Invalid release metadata."},
        {"minimum OS missing", "minimumOs", Json(Json::value_t::discarded), "Invalid release metadata."},
        {"version with suffix", "displayVersion", "1.2.3-rc1", "Invalid stable release version."},
        {"version not text", "displayVersion", 1, "Invalid release metadata."},
        {"build 0", "build", 0, "Invalid release metadata."},
        {"build 1.0", "build", 1.0, "Invalid release metadata."},
        {"build 1e0", "build", Json::parse("1e0"), "Invalid release metadata."},
        {"build beyond int64", "build", Json::parse("9223372036854775808"), "Invalid release metadata."},
        {"build int64 max", "build", Json::parse("9223372036854775807"), "accepted"},
        {"enabled as text", "enabled", "true", "Invalid release metadata."},
        {"automaticInstall null", "automaticInstall", nullptr, "Invalid release metadata."},
        {"automaticInstall true", "automaticInstall", true, "accepted"},
        {"manualDownloadPath number", "manualDownloadPath", 1, "Invalid release metadata."},
        {"manualDownloadPath text", "manualDownloadPath", "x", "accepted"},
        {"rollout 101", "rolloutPercentage", 101, "Invalid release metadata."},
        {"rollout -1", "rolloutPercentage", -1, "Invalid release metadata."},
        {"rollout 0", "rolloutPercentage", 0, "accepted"},
        {"rollout 100", "rolloutPercentage", 100, "accepted"},
        {"rollout missing", "rolloutPercentage", Json(Json::value_t::discarded), "Invalid release metadata."},
        {"notes of 8192 bytes", "notes", notes8192, "accepted"},
        {"notes of 8193 bytes", "notes", notes8192 + "n", "Invalid release metadata."},
        {"notes of 8194 bytes in two-byte characters", "notes", wide, "Invalid release metadata."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json object = validRelease();
        // A discarded value is distinct from null, so the table can express both a removed member
        // and one that is present but null.
        if (c.value.is_discarded()) {
            object.erase(c.member);
        } else {
            object[c.member] = c.value;
        }
        EXPECT_EQ(failureOf(object), c.outcome);
    }
    EXPECT_EQ(failureOf(Json::array()), "Invalid release metadata.");
}

TEST(Release, ReadsMissingAutomaticInstallAsFalse) {
    const Release release(validRelease());
    EXPECT_FALSE(release.automaticInstall());
    EXPECT_EQ(release.id(), "r1");
    EXPECT_EQ(release.build(), 3);
    EXPECT_EQ(release.rolloutPercentage(), 50);
    EXPECT_TRUE(release.enabled());
}

TEST(Release, SameArtifactNeedsTheSameIdentityAndArtifactText) {
    const Release base(validRelease());
    Json reordered = validRelease();
    Json artifact = Json::object();
    // Copies the same five values with sha256 ahead of byteLength. The refusal expected below
    // holds only because Json keeps insertion order; a type that sorted its keys would dump both
    // artifacts alike.
    for (const char* name : {"sha256", "byteLength", "format", "expectedSigner", "relativePath"}) {
        artifact[name] = reordered["artifact"][name];
    }
    reordered["artifact"] = artifact;
    Json otherBuild = validRelease();
    otherBuild["build"] = 4;
    Json otherNotes = validRelease();
    otherNotes["notes"] = "Other notes";

    EXPECT_TRUE(base.sameArtifact(Release(validRelease())));
    // Notes are not part of the identity, so a release with edited notes still matches.
    EXPECT_TRUE(base.sameArtifact(Release(otherNotes)));
    EXPECT_FALSE(base.sameArtifact(Release(reordered)));
    EXPECT_FALSE(base.sameArtifact(Release(otherBuild)));
}

TEST(InstalledIdentity, FeedPathAndNewerNeverThrow) {
    InstalledIdentity identity{"korvane_app", "windows", "x64", "1.0.1", 3};
    EXPECT_EQ(identity.feedPath(), "desktop/windows/x64/stable.json");
    Json newer = validRelease();
    newer["displayVersion"] = "1.0.2";
    Json same = validRelease();
    same["displayVersion"] = "1.0.1";
    // The release and the identity both have build 3, so the display version alone makes 1.0.2
    // newer.
    EXPECT_TRUE(identity.newer(Release(newer)));
    EXPECT_FALSE(identity.newer(Release(same)));
    // A copy whose own version is not strict finds nothing newer.
    identity.version = "1.0.1-dev";
    EXPECT_FALSE(identity.newer(Release(newer)));
}

// Where neither macro is defined the body is empty and the test passes without checking anything.
TEST(InstalledIdentity, ArchitectureIsTheFeedWordForThisMachine) {
#if defined(__x86_64__)
    EXPECT_EQ(installedArchitecture(), "x64");
#elif defined(__aarch64__)
    EXPECT_EQ(installedArchitecture(), "arm64");
#endif
}

TEST(UpdateStatusLine, FollowsThePhase) {
    const auto none = std::nullopt;
    // The expected texts are the English source strings, so these checks need tr() and trf() to
    // return them untranslated.
    EXPECT_EQ(updateStatusLine(UpdatePhase::idle, none, none, none), "Check for a newer version of Korvane.");
    EXPECT_EQ(updateStatusLine(UpdatePhase::checking, none, none, none), u"Checking for updates\u2026"_qs);
    EXPECT_EQ(updateStatusLine(UpdatePhase::available, u"1.0.2"_qs, none, none), "Korvane 1.0.2 is available.");
    EXPECT_EQ(updateStatusLine(UpdatePhase::available, none, none, none), "");
    // With both given, the message must win; the next two checks remove first the message and then
    // the reason to reach each fallback.
    EXPECT_EQ(updateStatusLine(UpdatePhase::unavailable, none, u"Message"_qs, u"Reason"_qs), "Message");
    EXPECT_EQ(updateStatusLine(UpdatePhase::unavailable, none, none, u"Reason"_qs), "Reason");
    EXPECT_EQ(updateStatusLine(UpdatePhase::unavailable, none, none, none),
              "Update availability could not be confirmed for this installation.");
    EXPECT_EQ(updateStatusLine(UpdatePhase::error, none, none, none), "Could not check for updates. Please retry.");
    EXPECT_EQ(updateStatusLine(UpdatePhase::error, none, u"Download canceled."_qs, none), "Download canceled.");
}

} // namespace
} // namespace korvane
