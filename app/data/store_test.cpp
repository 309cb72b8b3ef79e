/*
 * Runs PersistentStore against real files in a temporary folder and checks both what its
 * coroutines return and what text ends up in the preferences store. SetUp points XDG_DATA_HOME at
 * the folder before it builds the store, and the fixture's accessors open the same files again. A
 * test can therefore plant a raw record and read it through the store, or write through the store
 * and inspect the raw record. waitForTask runs a task to its end, so the steps happen in the order
 * written. Records that do not read must come back as absent, empty or the defaults, while a
 * failing preferences store throws.
 */
#include "app/data/store.h"

#include "app/data/iso_time.h"
#include "platform/prefs_store.h"
#include "platform/secure_store.h"
#include "app/testing/wait_task.h"
#include "tools/testsupport/test_env.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korvane {
namespace {

// The round-trip test searches the files on disk for this text, so it must be a string that
// nothing else would write.
constexpr char apiKey[] = "Kp4Wn8Rt2Yx6Bv0Qm3Lz7Hc5Js9Df1Ga";

// Sets neither username nor currency; the stored record then holds null and "USD" for them, as the
// round-trip test spells out.
User sampleUser() {
    return User(User::Fields{.id = "u-1", .email = "ana@example.com", .name = "Ana", .walletBalance = 12.5});
}

// Without a city the target names the country only, which gives the tests two residential targets
// they can tell apart.
ResidentialTarget germany(std::optional<GeoCity> city = std::nullopt) {
    return ResidentialTarget(GeoCountry("de", "Germany"), std::nullopt, std::move(city), std::nullopt);
}

// The kind of target that the recent list must drop but the per-membership targets must keep.
IspTarget ispTarget() {
    return IspTarget(IspIp(IspIp::Fields{.id = "ip-7", .country = "us", .isp = "Comcast"}));
}

using testing::waitForTask;

// Takes the base class so that both kinds of target compare as text; the order of the JSON keys
// counts too.
std::string dump(const Target& target) {
    return target.toJson().dump();
}

// A store in a fresh application-support folder, with the raw stores beside
// it to plant or inspect what a test needs.
class PersistentStoreTest : public ::testing::Test {
protected:
    // The variable has to be set before the store is built, because the default constructor
    // derives its folder from it.
    void SetUp() override {
        previousDataHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.path().string()));
        store = std::make_unique<PersistentStore>();
    }

    void TearDown() override {
        store.reset();
        // A null array means the variable was not set at all; one that was set but empty is not
        // null and is put back as empty.
        if (previousDataHome_.isNull()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_DATA_HOME", previousDataHome_);
        }
    }

    [[nodiscard]] std::filesystem::path folder() const { return dir / "io.korvane" / "Korvane"; }
    // Opens the file anew on each call. The store under test keeps no copy of its own, so it sees
    // what is written here at its next read.
    [[nodiscard]] platform::PreferencesStore preferences() const {
        return platform::PreferencesStore(folder() / platform::PreferencesStore::fileName);
    }
    // Uses the same user data protection as the store, so a key planted here can be read by
    // readSession.
    [[nodiscard]] platform::SecureStore secure() const {
        return platform::SecureStore(folder() / platform::SecureStore::fileName, platform::userDataProtection());
    }

    testing::TempDir dir;
    std::unique_ptr<PersistentStore> store;

private:
    QByteArray previousDataHome_;
};

// Checks the session through the store, then the exact record, then the files on disk, and last
// that writing none clears both stores.
TEST_F(PersistentStoreTest, SessionRoundTripKeepsTheKeyOutOfThePreferences) {
    // The small numbers check the zero padding: 9:05:03 and 42 ms must be stored as
    // "09:05:03.042".
    const QDateTime created = QDateTime::fromString("2025-03-07T09:05:03.042", Qt::ISODateWithMs);
    waitForTask(store->writeSession(Session(sampleUser(), apiKey, created)));

    const auto session = waitForTask(store->readSession());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->apiKey(), apiKey);
    EXPECT_EQ(session->user().toJson(), sampleUser().toJson());
    EXPECT_EQ(session->createdAt(), created);
    EXPECT_EQ(preferences().get("session"),
              R"({"user":{"id":"u-1","email":"ana@example.com","name":"Ana","username":null,)"
              R"("walletBalance":12.5,"currency":"USD"},"createdAt":"2025-03-07T09:05:03.042"})");
    // Starts at the temporary root, not at folder(), so the data-protection folder beside it is
    // searched as well.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(content.find(apiKey), std::string::npos) << entry.path();
        }
    }

    waitForTask(store->writeSession(std::nullopt));
    EXPECT_FALSE(waitForTask(store->readSession()));
    // Both raw stores are checked because readSession already gives none when just one of the two
    // halves is gone.
    EXPECT_EQ(preferences().get("session"), std::nullopt);
    EXPECT_EQ(secure().read("apiKey"), std::nullopt);
}

// Each case but the last spoils one half of the session. A half that is missing or does not read
// makes the whole session absent instead of throwing.
TEST_F(PersistentStoreTest, SessionNeedsBothTheKeyAndAReadableRecord) {
    const std::string user = sampleUser().toJson().dump();
    const struct {
        const char* name;
        bool withKey;
        std::optional<std::string> record;
        bool readable;
    } cases[] = {
        {"record without key", false, R"({"user":)" + user + R"(,"createdAt":"2025-01-02T03:04:05.000"})", false},
        {"key without record", true, std::nullopt, false},
        {"record not JSON", true, "{\"user\":", false},
        {"record an array", true, "[]", false},
        {"user missing", true, R"({"createdAt":"2025-01-02T03:04:05.000"})", false},
        {"user not an object", true, R"({"user":"u-1"})", false},
        {"user with a number id", true, R"({"user":{"id":1,"email":"a@b.c"}})", false},
        {"createdAt not text", true, R"({"user":)" + user + R"(,"createdAt":17})", false},
        {"complete", true, R"({"user":)" + user + R"(,"createdAt":"2025-01-02T03:04:05.000"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both halves go first so that no case inherits from the one before; "key without record"
        // would otherwise find the record that "record without key" left behind.
        preferences().remove("session");
        secure().remove("apiKey");
        if (c.withKey) {
            secure().write("apiKey", apiKey);
        }
        if (c.record) {
            preferences().set("session", *c.record);
        }
        EXPECT_EQ(waitForTask(store->readSession()).has_value(), c.readable);
    }
}

// A createdAt that is missing, null or unparseable text does not cost the user the session,
// whereas a number there does, as the "createdAt not text" case shows.
TEST_F(PersistentStoreTest, SessionWithoutAUsableCreationTimeGetsTheCurrentTime) {
    const std::string user = sampleUser().toJson().dump();
    const std::string records[] = {
        R"({"user":)" + user + "}",
        R"({"user":)" + user + R"(,"createdAt":null})",
        R"({"user":)" + user + R"(,"createdAt":"last Tuesday"})",
    };
    secure().write("apiKey", apiKey);
    for (const auto& record : records) {
        SCOPED_TRACE(record);
        preferences().set("session", record);
        // The fallback time cannot be known exactly, so it is bracketed by the clock before and
        // after the read.
        const QDateTime before = QDateTime::currentDateTime();
        const auto session = waitForTask(store->readSession());
        const QDateTime after = QDateTime::currentDateTime();
        ASSERT_TRUE(session);
        EXPECT_GE(session->createdAt(), before);
        EXPECT_LE(session->createdAt(), after);
    }
}

TEST_F(PersistentStoreTest, SecureStoreFailures) {
    waitForTask(store->writeSession(Session(sampleUser(), apiKey, QDateTime::currentDateTime())));
    // The user's data-protection key becomes unreadable.
    const auto keyFolder = dir / "korvane-data-protection";
    // Moving the folder away takes the key, and the plain file put at its path keeps a new folder
    // from being created there.
    std::filesystem::rename(keyFolder, dir / "moved");
    std::ofstream(keyFolder) << "not a folder";

    EXPECT_FALSE(waitForTask(store->readSession()));
    try {
        // Uses another key than the stored one, so its text could reach the message only through
        // this write.
        waitForTask(store->writeSession(Session(sampleUser(), "Other0Key0Other0Key0Other0Key000", {})));
        // FAIL() leaves the test at once, so the steps below run only when the write has thrown.
        FAIL() << "the write went through";
    } catch (const std::exception& error) {
        // Looks for the first nine characters only, so a key cut short in the message is found as
        // well.
        EXPECT_EQ(std::string(error.what()).find("Other0Key"), std::string::npos);
    }
    // Deleting fails as well, which signing out ignores.
    waitForTask(store->writeSession(std::nullopt));
    // The record of the first session was still there, since the failed write stops at the key. It
    // must go even though the key could not be deleted.
    EXPECT_EQ(preferences().get("session"), std::nullopt);
}

// A value of the wrong type counts as unreadable: "90" as text is not 90, and one number in
// bypassList gives the default list, not a list of just "localhost". The last case names three
// fields and takes the others from the defaults.
TEST_F(PersistentStoreTest, SettingsThatDoNotReadGiveTheDefaults) {
    const std::string defaults = ProxySettings::defaults().toJson().dump();
    const struct {
        const char* name;
        std::optional<std::string> stored;
        std::string expected;
    } cases[] = {
        {"missing", std::nullopt, defaults},
        {"empty array", "[]", defaults},
        {"not JSON", "{sessionMode: rotating}", defaults},
        {"wrong value type", R"({"ttlSeconds":"90"})", defaults},
        {"bypass entry not text", R"({"bypassList":["localhost",1]})", defaults},
        {"readable", R"({"sessionMode":"rotating","ttlSeconds":90,"strict":true})",
         ProxySettings::defaults()
             .copyWith({.sessionMode = SessionMode::rotating, .ttlSeconds = 90, .strict = true})
             .toJson()
             .dump()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) {
            preferences().set("settings", *c.stored);
        } else {
            preferences().remove("settings");
        }
        EXPECT_EQ(waitForTask(store->readSettings()).toJson().dump(), c.expected);
    }
}

TEST_F(PersistentStoreTest, StoresOverOneFolderSeeEachOthersWrites) {
    // Built while XDG_DATA_HOME still points at the test folder, so it opens the same files as the
    // fixture's store.
    const PersistentStore other;
    const auto settings = ProxySettings::defaults().copyWith({.autoConnect = true, .language = QString("de")});
    waitForTask(store->writeSettings(settings));
    EXPECT_EQ(waitForTask(other.readSettings()).toJson(), settings.toJson());
    waitForTask(other.writeActiveMembership(QString("m-9")));
    EXPECT_EQ(waitForTask(store->readActiveMembership()), "m-9");
}

TEST_F(PersistentStoreTest, ActiveMembershipIsPlainTextAndNoneRemovesIt) {
    waitForTask(store->writeActiveMembership(QString("m-1")));
    // The id is stored as it is, without the quotes that a JSON text would have.
    EXPECT_EQ(preferences().get("activeMembership"), "m-1");
    waitForTask(store->writeActiveMembership(std::nullopt));
    EXPECT_EQ(preferences().get("activeMembership"), std::nullopt);
    EXPECT_EQ(waitForTask(store->readActiveMembership()), std::nullopt);
}

TEST_F(PersistentStoreTest, TargetsKeepTheirOrderAndSkipUnreadableEntries) {
    const GeoCity berlin("berlin", "Berlin", std::nullopt);
    // "m-2" is written before "m-1" so that a store that sorted its keys would fail here.
    waitForTask(store->writeTargets({{"m-2", germany(berlin)}, {"m-1", ispTarget()}}));
    auto targets = waitForTask(store->readTargets());
    ASSERT_EQ(targets.size(), 2U);
    EXPECT_EQ(targets[0].first, "m-2");
    EXPECT_EQ(dump(targets[0].second), dump(germany(berlin)));
    EXPECT_EQ(targets[1].first, "m-1");
    EXPECT_EQ(dump(targets[1].second), dump(ispTarget()));

    // "m-1" has an unknown kind and "m-3" is not an object, so both are skipped. "m-2" has nothing
    // but its kind and still reads, as the empty residential target.
    preferences().set("targets", R"({"m-1":{"kind":"static"},"m-2":{"kind":"residential"},"m-3":"isp",)"
                                 R"("m-4":)" +
                                     dump(ispTarget()) + "}");
    targets = waitForTask(store->readTargets());
    ASSERT_EQ(targets.size(), 2U);
    EXPECT_EQ(targets[0].first, "m-2");
    EXPECT_EQ(dump(targets[0].second), dump(ResidentialTarget::empty()));
    EXPECT_EQ(targets[1].first, "m-4");

    // When the record as a whole is not an object there is nothing to salvage, and the result is
    // an empty list.
    for (const char* stored : {"[]", "\"m-1\"", "{"}) {
        SCOPED_TRACE(stored);
        preferences().set("targets", stored);
        EXPECT_TRUE(waitForTask(store->readTargets()).empty());
    }
}

TEST_F(PersistentStoreTest, RecentTargetsKeepOnlyReadableResidentialOnes) {
    const GeoCity munich("munich", "Munich", "bavaria");
    // Six entries, of which the first and the last survive: the others are an ISP target, a text,
    // a number and a residential target whose country code is not text.
    preferences().set("recentTargets", "[" + dump(germany(munich)) + "," + dump(ispTarget()) +
                                           R"(,"de",7,)"
                                           R"({"kind":"residential","country":{"code":1}},)" +
                                           dump(germany()) + "]");
    const auto recent = waitForTask(store->readRecentTargets());
    ASSERT_EQ(recent.size(), 2U);
    EXPECT_EQ(recent[0].toJson().dump(), germany(munich).toJson().dump());
    EXPECT_EQ(recent[1].toJson().dump(), germany().toJson().dump());

    waitForTask(store->writeRecentTargets({germany(), germany(munich)}));
    EXPECT_EQ(preferences().get("recentTargets"), "[" + dump(germany()) + "," + dump(germany(munich)) + "]");
    // An object is not taken for a list, even with "0" as its key.
    preferences().set("recentTargets", R"({"0":{"kind":"residential"}})");
    EXPECT_TRUE(waitForTask(store->readRecentTargets()).empty());
}

TEST_F(PersistentStoreTest, ProxyBackupIsAnObjectOrNothing) {
    // Holds both a null and an empty text, which must stay distinct on the way through the store.
    const Json backup =
        Json::parse(R"({"platform":"windows","ProxyEnable":"0x0","ProxyServer":null,"ProxyOverride":""})");
    waitForTask(store->writeProxyBackup(backup));
    EXPECT_EQ(waitForTask(store->readProxyBackup()), backup);
    EXPECT_EQ(preferences().get("systemProxyBackup"), backup.dump());

    // readProxyBackup gives none for a damaged record just as for a missing one;
    // inspectProxyBackup is the call that tells them apart.
    for (const char* stored : {"[]", "\"windows\"", "null", "{\"platform\""}) {
        SCOPED_TRACE(stored);
        preferences().set("systemProxyBackup", stored);
        EXPECT_EQ(waitForTask(store->readProxyBackup()), std::nullopt);
    }
    waitForTask(store->writeProxyBackup(std::nullopt));
    EXPECT_EQ(preferences().get("systemProxyBackup"), std::nullopt);
}

TEST_F(PersistentStoreTest, CacheEntryReadsBackWithItsWritingTime) {
    const Json data = Json::parse(R"([{"code":"de","name":"Germany"}])");
    const QDateTime before = QDateTime::currentDateTime();
    waitForTask(store->writeCache("countries", data));
    const QDateTime after = QDateTime::currentDateTime();

    const auto entry = waitForTask(store->readCache("countries"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->data, data);
    EXPECT_GE(entry->at, before);
    EXPECT_LE(entry->at, after);
    // The raw record shows that the time handed out is the stored one, not the time of the read.
    const Json raw = Json::parse(preferences().get("cache:countries").value());
    EXPECT_EQ(toIsoTime(entry->at).toStdString(), raw["at"].get<std::string>());
    EXPECT_EQ(waitForTask(store->readCache("regions")), std::nullopt);
}

// The time is required but the data is not. Text without milliseconds or with a "Z" is accepted; a
// number is not, nor is an entry wrapped in an array.
TEST_F(PersistentStoreTest, CacheEntryNeedsAReadableTime) {
    const struct {
        const char* stored;
        bool readable;
    } cases[] = {
        {R"({"at":"2025-01-02T03:04:05.000","data":null})", true},
        {R"({"at":"2025-01-02T03:04:05Z"})", true},
        {R"({"data":[]})", false},
        {R"({"at":"soon","data":[]})", false},
        {R"({"at":1700000000,"data":[]})", false},
        {R"([{"at":"2025-01-02T03:04:05.000"}])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        preferences().set("cache:x", c.stored);
        const auto entry = waitForTask(store->readCache("x"));
        ASSERT_EQ(entry.has_value(), c.readable);
        if (entry) {
            // Holds for both readable cases: one stores null, and the other leaves "data" out,
            // which reads as null too.
            EXPECT_TRUE(entry->data.is_null());
        }
    }
}

TEST_F(PersistentStoreTest, PreferencesFailuresPassToTheCaller) {
    // The parent must exist first, as ofstream creates no folders; the file then blocks the path
    // that the store needs as its folder.
    std::filesystem::create_directories(folder().parent_path());
    std::ofstream(folder()) << "a file where the folder should be";
    // The defaults stand in for missing or unreadable content only, so a store that cannot be
    // reached must throw here.
    EXPECT_THROW(waitForTask(store->readSettings()), std::system_error);
    EXPECT_THROW(waitForTask(store->writeActiveMembership(QString("m-1"))), std::system_error);
}

// Records nested far beyond any model read as absent instead of taking the
// process down.
TEST_F(PersistentStoreTest, DeeplyNestedRecordsReadAsAbsent) {
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // The deep value sits inside a record that otherwise has the form of a session, so the nesting
    // alone makes it unreadable.
    const std::string member = R"({"user":)" + deep + R"(,"createdAt":"2025-01-02T03:04:05.000"})";
    // Puts a key in the secure store. Without it readSession would give none whatever the record
    // held, and the check below would prove nothing.
    waitForTask(store->writeSession(Session(sampleUser(), apiKey, QDateTime::currentDateTime())));
    for (const char* key : {"session", "settings", "targets", "recentTargets", "systemProxyBackup", "cache:x"}) {
        preferences().set(key, member);
    }
    EXPECT_FALSE(waitForTask(store->readSession()));
    EXPECT_EQ(waitForTask(store->readSettings()).toJson(), ProxySettings::defaults().toJson());
    EXPECT_TRUE(waitForTask(store->readTargets()).empty());
    EXPECT_TRUE(waitForTask(store->readRecentTargets()).empty());
    EXPECT_EQ(waitForTask(store->readProxyBackup()), std::nullopt);
    EXPECT_EQ(waitForTask(store->readCache("x")), std::nullopt);
}

} // namespace
} // namespace korvane
