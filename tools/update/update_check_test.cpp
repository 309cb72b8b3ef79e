// korvane_update_check as its users run it: the JSON check, verification
// with a key file, a clock and a state folder kept between runs, and no crash
// on damaged input.

#include "app/version.h"
#include "tools/testsupport/feed_signer.h"
#include "tools/testsupport/test_env.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

namespace korvane {
namespace {

using testing::samplePayload;
using testing::sampleRelease;
using testing::signFeed;
using testing::SigningKey;

// The result of one finished run. Only standard output is kept; what the program writes to
// standard error does not appear here.
struct Outcome {
    int exitCode;
    std::string output;
};

// Runs the built program to its end, waiting at most 60 seconds. The checks inside are EXPECT and
// not ASSERT because ASSERT returns without a value, which a function that returns an Outcome
// cannot do.
Outcome check(const QStringList& args) {
    QProcess process;
    process.start(QString::fromStdString((testing::buildDir() / "tools/update/korvane_update_check").string()), args);
    EXPECT_TRUE(process.waitForFinished(60'000));
    // A crash shows up here and not in the exit code, which means nothing after a crash. The
    // damaged-feed test relies on this line.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), process.readAllStandardOutput().toStdString()};
}

// Replaces a file of the same name, so tests can reuse one name for several inputs. The temporary
// stream closes at the end of its statement, so the bytes are written before the path is handed to
// another process.
QString write(const testing::TempDir& dir, const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return QString::fromStdString((dir / name).string());
}

TEST(UpdateCheck, JsonPrintsOkOrTheReadersText) {
    testing::TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        int exitCode;
        const char* output;
    } cases[] = {
        {"object", R"({"a": [1, 2]})", 0, "ok\n"},
        {"duplicate key", R"({"a": 1, "\u0061": 2})", 1, "Duplicate JSON key\n"},
        {"too deep", std::string(33, '[') + "1" + std::string(33, ']'), 1, "JSON nesting limit\n"},
        {"trailing", "{} {}", 1, "Trailing JSON content\n"},
        {"malformed UTF-8 outside strings", "{\"a\": 1}\xc3", 1, "the file is not valid UTF-8\n"},
        {"overlong UTF-8 in a string", "[\"\xc0\xaf\"]", 1, "the file is not valid UTF-8\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = check({QStringLiteral("json"), write(dir, "doc.json", c.bytes)});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, c.output);
    }
    // An unreadable file gives 1, like refused content, while a missing argument gives 2.
    EXPECT_EQ(check({QStringLiteral("json"), QStringLiteral("/nonexistent/feed.json")}).exitCode, 1);
    EXPECT_EQ(check({QStringLiteral("json")}).exitCode, 2);
}

// Gives each test its own folders, signing key and state, so an accepted sequence in one test
// cannot affect another. The clock is fixed, and both the feeds and the --now argument are made
// from it.
class UpdateCheckVerify : public ::testing::Test {
protected:
    // Tests overwrite entries by position: index 2 is the key file and index 12 the time. Adding
    // or moving an argument before them means changing those indexes too.
    [[nodiscard]] QStringList args(const QString& feed) const {
        return {QStringLiteral("verify"),
                QStringLiteral("--keys"),
                keys,
                QStringLiteral("--origin"),
                QStringLiteral("https://updates.example"),
                QStringLiteral("--app-id"),
                QStringLiteral("korvane_app"),
                QStringLiteral("--installed"),
                QStringLiteral("1.0.1"),
                QStringLiteral("--arch"),
                QStringLiteral("x64"),
                QStringLiteral("--now"),
                QString::fromStdString(testing::feedTime(now)),
                QStringLiteral("--state"),
                QString::fromStdString(state.path().string()),
                feed};
    }
    // Both releases are newer than the installed 1.0.1, so an accepted feed lists both. Between
    // calls in one test only the sequence differs.
    [[nodiscard]] std::string feed(std::int64_t sequence) const {
        return signFeed(samplePayload(now, sequence,
                                      Json::array({sampleRelease("r-102", "1.0.2", "a", "packages/a.nupkg"),
                                                   sampleRelease("r-103", "1.0.3", "b", "packages/b.nupkg")}))
                            .dump(),
                        key);
    }

    // Members are initialised in the order declared, and keys is built from dir and key, so it
    // must stay below both.
    testing::TempDir dir;
    testing::TempDir state;
    const SigningKey key = SigningKey::generate("ops-2026");
    const QString keys = write(dir, "keys.json", key.keysJson());
    const QDateTime now{QDate(2026, 3, 1), QTime(9, 0), Qt::UTC};
};

TEST_F(UpdateCheckVerify, PrintsTheAcceptedReleasesAndKeepsTheRecordBetweenRuns) {
    const Outcome accepted = check(args(write(dir, "feed.json", feed(4))));
    EXPECT_EQ(accepted.exitCode, 0);
    EXPECT_EQ(accepted.output, "r-102\nr-103\n");

    // Sequence 3 is validly signed and refused only because 4 was accepted before. Each check is a
    // new process, so the 4 can only come from the state folder.
    const Outcome older = check(args(write(dir, "feed.json", feed(3))));
    EXPECT_EQ(older.exitCode, 1);
    EXPECT_EQ(older.output, "An older or conflicting update feed was rejected.\n");

    // A key file in the wrong form, and the clock far ahead.
    QStringList wrongKeys = args(write(dir, "feed.json", feed(5)));
    // The key id is the right one but its value is not a key. Sequence 5 is above the accepted 4,
    // so the record cannot be the cause of the refusal.
    wrongKeys[2] = write(dir, "bad-keys.json", R"({"ops-2026": "short"})");
    EXPECT_EQ(check(wrongKeys).output, "Update signing keys are not configured.\n");
    QStringList late = args(write(dir, "feed.json", feed(5)));
    // Ten months after the time the feed was made from, with a sequence that is again high enough.
    late[12] = QStringLiteral("2027-01-01T00:00:00Z");
    const Outcome expired = check(late);
    EXPECT_EQ(expired.exitCode, 1);
    EXPECT_EQ(expired.output, "Update metadata has expired or the device clock is incorrect.\n");
}

TEST_F(UpdateCheckVerify, NeverCrashesOnDamagedFeeds) {
    const std::string valid = feed(10);
    // A fixed seed gives the same series of random numbers on each run.
    std::mt19937 random(20260301);
    for (int i = 0; i < 24; ++i) {
        std::string damaged = valid;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // The index is always inside the text: four edits remove at most 32 bytes, far less
            // than a signed feed holds.
            const std::size_t at = random() % damaged.size();
            switch (random() % 3) {
            case 0:
                damaged[at] = static_cast<char>(random() % 256);
                break;
            case 1:
                // Removes one to eight bytes; erase stops at the end of the text if fewer are
                // left.
                damaged.erase(at, 1 + random() % 8);
                break;
            default:
                // Inserts one to three copies of one character that has a meaning in JSON, to
                // upset nesting, strings and separators.
                damaged.insert(at, std::string(1 + random() % 3, "{[\"\\,:"[random() % 6]));
                break;
            }
        }
        SCOPED_TRACE(i);
        const Outcome run = check(args(write(dir, "damaged.json", damaged)));
        // Zero is allowed because an edit can leave the feed valid, for example by replacing a
        // byte with itself.
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode;
        // An accepted feed prints its releases and a refused one its reason, so silence would be a
        // failure too.
        EXPECT_FALSE(run.output.empty());
    }
}

// The local demo's feed, made with an openssl key as the demo build makes
// one, verifies with that key's public half and offers this build's version.
TEST(DemoFeed, OffersThisBuildsVersionSignedWithTheDemoKey) {
    testing::TempDir dir;
    const QString pem = QString::fromStdString((dir / "demo.pem").string());
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                              QStringLiteral("ed25519"), QStringLiteral("-out"), pem});
    // The exit code counts only once the process has finished, hence the order. The later steps
    // need this key, so the test stops here without it.
    ASSERT_TRUE(openssl.waitForFinished(60'000) && openssl.exitCode() == 0);
    QProcess demo;
    demo.start(QString::fromStdString((testing::buildDir() / "tools/update/korvane_demo_feed").string()),
               {pem, QString::fromStdString((dir / "origin").string())});
    ASSERT_TRUE(demo.waitForFinished(60'000));
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();

    const QString keys = write(dir, "keys.json", SigningKey::fromPem(dir / "demo.pem", "local-demo").keysJson());
    testing::TempDir state;
    // Uses the real time, unlike the fixture above, because the demo program is given no time to
    // build its feed from.
    const Outcome run =
        check({QStringLiteral("verify"), QStringLiteral("--keys"), keys, QStringLiteral("--origin"),
               QStringLiteral("https://127.0.0.1:47443"), QStringLiteral("--app-id"), QStringLiteral("korvane_app"),
               QStringLiteral("--installed"), QStringLiteral("1.0.0"), QStringLiteral("--arch"), QStringLiteral("x64"),
               QStringLiteral("--now"), QString::fromStdString(testing::feedTime(QDateTime::currentDateTimeUtc())),
               QStringLiteral("--state"), QString::fromStdString(state.path().string()),
               QString::fromStdString((dir / "origin/desktop/windows/x64/stable.json").string())});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "demo-" + std::string(version::version) + "\n");

    // Without the output folder the demo program must refuse with 2, as the check program does for
    // a missing argument.
    EXPECT_EQ(QProcess::execute(
                  QString::fromStdString((testing::buildDir() / "tools/update/korvane_demo_feed").string()), {pem}),
              2);
}

} // namespace
} // namespace korvane
