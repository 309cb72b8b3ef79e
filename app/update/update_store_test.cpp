/*
 * Exercises UpdateStore against a real preferences file in a temporary directory. Entries are
 * planted through a separate PreferencesStore, or as raw JSON, under their full prefixed names.
 * The store must be opened after that, because it fills its cache only on opening. Results are
 * then checked through the store, through a newly opened one, or in the file itself, which tells a
 * cached value from one that was really saved.
 */
#include "app/update/update_store.h"

#include "app/data/models.h"
#include "platform/prefs_store.h"
#include "app/testing/wait_task.h"
#include "tools/testsupport/test_env.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <fstream>

namespace korvane {
namespace {

class UpdateStoreTest : public ::testing::Test {
protected:
    [[nodiscard]] std::filesystem::path file() const { return dir / "preferences.json"; }
    [[nodiscard]] std::unique_ptr<UpdateStore> open() const { return testing::waitForTask(UpdateStore::open(file())); }
    // Takes the full key, prefix included, and goes around any UpdateStore that is already open.
    void put(const std::string& key, const std::string& value) const {
        platform::PreferencesStore(file()).set(key, value);
    }
    // Opens its own store on each call, as a separate program start would.
    [[nodiscard]] bool consume(const QString& identity) const {
        return testing::waitForTask(UpdateStore::consumeRestartSuppression(file(), identity));
    }

    korvane::testing::TempDir dir;
};

TEST_F(UpdateStoreTest, LoadsOnlyItsOwnKeysAndWritesThroughToTheFile) {
    put("settings", "{}");
    put("session", "{}");
    auto store = open();
    EXPECT_FALSE(store->read(QStringLiteral("settings")));

    testing::waitForTask(store->write(QStringLiteral("lastPrompt"), QStringLiteral("x")));
    // Removing a key that was never stored must succeed quietly.
    testing::waitForTask(store->write(QStringLiteral("never-written"), std::nullopt));
    EXPECT_EQ(platform::PreferencesStore(file()).get("prefs.korvane.updates.v1.lastPrompt"), "x");
    // A second store has its own cache, so this value can only have come from the file.
    EXPECT_EQ(open()->read(QStringLiteral("lastPrompt")), QStringLiteral("x"));
    EXPECT_EQ(platform::PreferencesStore(file()).get("settings"), "{}"); // the core's keys are untouched

    testing::waitForTask(store->write(QStringLiteral("lastPrompt"), std::nullopt));
    EXPECT_FALSE(store->read(QStringLiteral("lastPrompt")));
    EXPECT_FALSE(platform::PreferencesStore(file()).get("prefs.korvane.updates.v1.lastPrompt"));
}

TEST_F(UpdateStoreTest, AValueThatIsNotTextIsNotLoaded) {
    // Written as raw JSON because put() can store only strings. The number 42 would be a usable
    // cohort as text, yet it is skipped for its type.
    std::ofstream(file()) << R"({"prefs.korvane.updates.v1.cohort":42,"prefs.korvane.updates.v1.lastPrompt":[1]})";
    auto store = open();
    EXPECT_FALSE(store->read(QStringLiteral("cohort")));
    EXPECT_FALSE(store->read(QStringLiteral("lastPrompt")));
}

TEST_F(UpdateStoreTest, TimesAndObjectsAreReadStrictly) {
    put("prefs.korvane.updates.v1.laterUntil", "next tuesday");
    // The 250 ms must survive the round trip through timeText() and time(), so the fraction is
    // part of the stored format.
    put("prefs.korvane.updates.v1.lastPrompt",
        UpdateStore::timeText(QDateTime(QDate(2026, 5, 1), QTime(8, 30, 0, 250), Qt::UTC)).toStdString());
    put("prefs.korvane.updates.v1.pending", "{\"release\":{\"version\":\"1.3.0\"}}");
    put("prefs.korvane.updates.v1.staged", "{not json");
    put("prefs.korvane.updates.v1.high.x", "[1,2]");
    auto store = open();

    EXPECT_FALSE(store->time(QStringLiteral("laterUntil")));
    EXPECT_EQ(store->read(QStringLiteral("lastPrompt")), QStringLiteral("2026-05-01T08:30:00.250Z"));
    EXPECT_EQ(store->time(QStringLiteral("lastPrompt")), QDateTime(QDate(2026, 5, 1), QTime(8, 30, 0, 250), Qt::UTC));
    EXPECT_FALSE(store->time(QStringLiteral("lastSuccess")));

    EXPECT_FALSE(store->object(QStringLiteral("missing")));
    EXPECT_EQ((*store->object(QStringLiteral("pending")))["release"]["version"], "1.3.0");
    // Broken JSON and a well-formed array are refused alike; only a missing key gives an empty
    // result.
    EXPECT_THROW(static_cast<void>(store->object(QStringLiteral("staged"))), JsonReadError);
    EXPECT_THROW(static_cast<void>(store->object(QStringLiteral("high.x"))), JsonReadError);
}

TEST_F(UpdateStoreTest, CohortIsDrawnOnceAndAStoredIntegerIsKeptUnchecked) {
    struct Case {
        std::optional<std::string> stored;
        // "150" lies outside the drawn range and is still expected back, so a stored bucket is not
        // clamped or redrawn.
        std::optional<int> expected; // none: a fresh draw
    } cases[] = {{std::nullopt, std::nullopt}, {"abc", std::nullopt}, {"150", 150}, {"7", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<none>"));
        // Each case starts without a file, or the bucket saved by the previous case would be read
        // instead.
        std::filesystem::remove(file());
        if (c.stored) {
            put("prefs.korvane.updates.v1.cohort", *c.stored);
        }
        auto store = open();
        const int cohort = testing::waitForTask(store->cohort());
        if (c.expected) {
            EXPECT_EQ(cohort, *c.expected);
        } else {
            EXPECT_GE(cohort, 0);
            EXPECT_LE(cohort, 99);
        }
        EXPECT_EQ(testing::waitForTask(open()->cohort()), cohort); // kept from now on
    }
}

TEST_F(UpdateStoreTest, RestartSuppressionIsConsumedOnce) {
    // The calls build on each other: each one records the identity that the next is compared with.
    EXPECT_FALSE(consume(QStringLiteral("korvane:1.2.0:1"))); // the very first start
    EXPECT_FALSE(consume(QStringLiteral("korvane:1.2.0:1")));

    EXPECT_TRUE(consume(QStringLiteral("korvane:1.3.0:2"))); // just updated
    EXPECT_FALSE(consume(QStringLiteral("korvane:1.3.0:2")));

    put("prefs.korvane.updates.v1.suppressReconnect", "true"); // closed for an install that did not happen
    // The identity is unchanged here, so the stored flag alone causes the suppression.
    EXPECT_TRUE(consume(QStringLiteral("korvane:1.3.0:2")));
    EXPECT_FALSE(consume(QStringLiteral("korvane:1.3.0:2")));
    EXPECT_FALSE(platform::PreferencesStore(file()).get("prefs.korvane.updates.v1.suppressReconnect"));
}

// The identity comes from the generated version block, build number included.
TEST(UpdateStoreIdentityTest, RunningIdentityIsTheVersionBlock) {
    // Name, version and build are pinned literally, so this text has to follow each change of the
    // version block.
    EXPECT_EQ(UpdateStore::runningIdentity(), u"korvane_app:1.0.1:3"_qs);
}

} // namespace
} // namespace korvane
