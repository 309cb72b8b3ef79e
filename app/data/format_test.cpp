/*
 * Pins the exact output of the formatting helpers, mostly with tables of inputs and expected texts
 * that sit on the edges where a unit, a rounding or a wording changes. The place and network
 * constants below are shared by the user name and target tests. Each fixture loads its language
 * before a test runs, because the expected texts depend on it: English for most tests, German for
 * the last one, which then puts English back. Loops name their current row through SCOPED_TRACE,
 * so a failure shows which case broke.
 */
#include "app/data/format.h"

#include "app/i18n/i18n.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using namespace std::chrono_literals;

// Lets the tables hold plain literals with accents and middle dots and still compare as QString;
// the bytes are read as UTF-8.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Each constant has a key and a display name that differ, so a test notices when code uses the one
// in place of the other.
const GeoCountry us(QStringLiteral("us"), QStringLiteral("United States"));
const GeoRegion texas(QStringLiteral("texas"), QStringLiteral("Texas"));
const GeoCity dallas(QStringLiteral("dallas"), QStringLiteral("Dallas"), QStringLiteral("texas"));
const GeoAsn network(64500, QStringLiteral("Example Net"));

// City and network are the optional parts ispIpPlace has to cope with, so callers must give them;
// the sequence numbers matter just to the label test and default to 1 of 1.
IspIp address(std::optional<QString> city, std::optional<qint64> asn, int seq = 1, int seqOf = 1) {
    return IspIp({.id = QStringLiteral("ip-1"),
                  .country = QStringLiteral("us"),
                  .city = std::move(city),
                  .asn = asn,
                  .isp = QStringLiteral("Example Fiber"),
                  .seq = seq,
                  .seqOf = seqOf});
}

class Format : public testing::Test {
protected:
    // Loaded before each test rather than once, so no test depends on the language an earlier one
    // left behind.
    void SetUp() override { I18n::load(QStringLiteral("en")); }
};

// ---------------------------------------------------------------- gateway user name

TEST_F(Format, UserNameExamples) {
    // Strict with a rotating session: the session id is passed in but must not show up in the
    // name.
    const ProxySettings rotatingStrict =
        ProxySettings::defaults().copyWith({.sessionMode = SessionMode::rotating, .strict = true});
    EXPECT_EQ(buildResidentialUsername(QStringLiteral("u1"), ResidentialTarget(us, texas, std::nullopt, network),
                                       rotatingStrict, QStringLiteral("abc123def456")),
              QStringLiteral("u1-country-us-region-texas-asn-64500-strict-true"));

    // With no target, no sticky session and no strictness, nothing is appended, not even a hyphen.
    const ProxySettings rotating = ProxySettings::defaults().copyWith({.sessionMode = SessionMode::rotating});
    EXPECT_EQ(buildResidentialUsername(QStringLiteral("u1"), ResidentialTarget::empty(), rotating,
                                       QStringLiteral("abc123def456")),
              QStringLiteral("u1"));

    // The session mode is left at its default, and the expected "sid" pair shows that this default
    // is sticky. The target also has a city without a region, which must not leave an empty region
    // pair.
    const ProxySettings stickyNoTtl = ProxySettings::defaults().copyWith({.ttlSeconds = 0, .strict = true});
    EXPECT_EQ(buildResidentialUsername(QStringLiteral("u1"), ResidentialTarget(us, std::nullopt, dallas, std::nullopt),
                                       stickyNoTtl, QStringLiteral("abc123def456")),
              QStringLiteral("u1-country-us-city-dallas-sid-abc123def456-strict-true"));
}

// Every combination of targeting parts, session mode and strictness keeps
// the fixed order of pairs.
TEST_F(Format, UserNameForEveryCombination) {
    // A ttl of 0 or below drops the ttl pair but keeps the session id. The rotating row carries a
    // ttl of 600 on purpose, to show that it is ignored without a sticky session.
    const struct {
        const char* name;
        SessionMode mode;
        int ttl;
        const char* suffix;
    } sessions[] = {
        {"sticky", SessionMode::sticky, 600, "-sid-s0s1s2s3s4s5-ttl-600"},
        {"sticky without ttl", SessionMode::sticky, 0, "-sid-s0s1s2s3s4s5"},
        {"sticky with negative ttl", SessionMode::sticky, -1, "-sid-s0s1s2s3s4s5"},
        {"rotating", SessionMode::rotating, 600, ""},
    };
    // The low four bits switch country, region, city and network on, so 5 means country and city
    // and expects "-country-us-city-dallas". With 4 sessions and 2 strictness values this makes
    // 128 names, including targets whose region or city comes without a country.
    for (int parts = 0; parts < 16; ++parts) {
        const ResidentialTarget target(
            (parts & 1) ? std::optional(us) : std::nullopt, (parts & 2) ? std::optional(texas) : std::nullopt,
            (parts & 4) ? std::optional(dallas) : std::nullopt, (parts & 8) ? std::optional(network) : std::nullopt);
        // Built by hand in the required order, independently of the function under test.
        QString geo;
        geo += (parts & 1) ? u8("-country-us") : QString();
        geo += (parts & 2) ? u8("-region-texas") : QString();
        geo += (parts & 4) ? u8("-city-dallas") : QString();
        geo += (parts & 8) ? u8("-asn-64500") : QString();
        for (const auto& session : sessions) {
            for (const bool strict : {false, true}) {
                SCOPED_TRACE(testing::Message() << "parts " << parts << ", " << session.name << ", strict " << strict);
                const ProxySettings settings = ProxySettings::defaults().copyWith(
                    {.sessionMode = session.mode, .ttlSeconds = session.ttl, .strict = strict});
                EXPECT_EQ(
                    buildResidentialUsername(QStringLiteral("base"), target, settings, QStringLiteral("s0s1s2s3s4s5")),
                    u8("base") + geo + u8(session.suffix) + (strict ? u8("-strict-true") : QString()));
            }
        }
    }
}

// ---------------------------------------------------------------- slugs

TEST_F(Format, Slugify) {
    // The rows cover accents, both apostrophes, mixed runs of separators, separators at the ends
    // and input that shrinks to nothing. "Łódź" gives "łodz" because "ó" and "ź" have a base
    // letter in the table and "ł" has none; "ß", "æ", "ø" and "đ" stay for the same reason. "ĂN Ḍ
    // Ỹ" checks that capitals are lowered before they are folded.
    const struct {
        const char* name;
        const char* slug;
    } cases[] = {
        {"Saint-Étienne", "saint_etienne"},
        {"Val d'Or", "val_dor"},
        {"St. Louis", "st._louis"},
        {"Rock’n’Roll", "rocknroll"},
        {"  São   Paulo \t", "sao_paulo"},
        {"Hà Nội", "ha_noi"},
        {"ĂN Ḍ Ỹ", "an_d_y"},
        {"Łódź", "łodz"},
        {"Straße Ærø Đà", "straße_ærø_đa"},
        {"a - b__c_-_d", "a_b_c_d"},
        {"_leading and trailing_", "leading_and_trailing"},
        {"New\nYork", "new_york"},
        {"Zürich (Kreis 1), 8001", "zurich_(kreis_1),_8001"},
        {"東京", "東京"},
        {"' - ’ '", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slugify(u8(c.name)), u8(c.slug));
    }
}

// ---------------------------------------------------------------- targets

TEST_F(Format, ClampTargetToPool) {
    const ResidentialTarget full(us, texas, dallas, network);
    // The full pool is checked through the user name, which shows all four parts at once. A
    // rotating session keeps the session pairs out, so the empty session id does not matter.
    EXPECT_EQ(buildResidentialUsername(u8("b"), clampTarget(full, ResidentialPool::full),
                                       ProxySettings::defaults().copyWith({.sessionMode = SessionMode::rotating}), {}),
              u8("b-country-us-region-texas-city-dallas-asn-64500"));
    const ResidentialTarget country = clampTarget(full, ResidentialPool::country);
    EXPECT_EQ(country.country()->code(), u8("us"));
    // The country pool must drop each finer part, or the user name would ask for more than the
    // plan can target.
    EXPECT_FALSE(country.region() || country.city() || country.asn());
    EXPECT_TRUE(clampTarget(full, ResidentialPool::nonGeo).isEmpty());
}

TEST_F(Format, SameTarget) {
    const ResidentialTarget target(us, texas, dallas, network);
    // Every key matches `target` while every display name differs; the city also lacks its region,
    // which the comparison does not look at.
    const ResidentialTarget renamed(GeoCountry(u8("us"), u8("USA")), GeoRegion(u8("texas"), u8("TX")),
                                    GeoCity(u8("dallas"), u8("Big D"), std::nullopt), GeoAsn(64500, u8("Other")));
    // Each row but the first must differ from `target`. In copyWith an explicit empty optional
    // clears a part, which is what the "no network" and "no region" rows rely on. The "other city"
    // and "other country" rows keep the name and change the key, the reverse of `renamed`.
    const struct {
        const char* name;
        std::optional<Target> first;
        bool same;
    } cases[] = {
        {"names differ", renamed, true},
        {"no target", std::nullopt, false},
        {"isp target", IspTarget(address(u8("Dallas"), 64500)), false},
        {"no network", target.copyWith({.asn = std::optional<GeoAsn>()}), false},
        {"other network", target.copyWith({.asn = std::optional(GeoAsn(64501, u8("Example Net")))}), false},
        {"other city", target.copyWith({.city = std::optional(GeoCity(u8("austin"), u8("Dallas"), std::nullopt))}),
         false},
        {"no region", target.copyWith({.region = std::optional<GeoRegion>()}), false},
        {"other country", ResidentialTarget(GeoCountry(u8("ca"), u8("United States")), texas, dallas, network), false},
        {"empty", ResidentialTarget::empty(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes through the optional overload, which passes on to the Target one and from there to
        // the residential one.
        EXPECT_EQ(sameTarget(c.first, target), c.same);
    }
    // Two targets without any parts are the same, although an empty one never equals a filled one.
    EXPECT_TRUE(sameTarget(ResidentialTarget::empty(), ResidentialTarget()));
    // Calls the Target overload directly, without the optional around it.
    EXPECT_TRUE(sameTarget(Target(renamed), target));
}

// The rows go from no target to a full one. "unnamed network" has a network with an empty name and
// must end after the country, with no trailing separator. "city without region" falls back to the
// country alone.
TEST_F(Format, DescribeTarget) {
    const struct {
        const char* name;
        std::optional<Target> target;
        const char* title;
        const char* subtitle;
    } cases[] = {
        {"none", std::nullopt, "Choose location", "No location selected"},
        {"isp", IspTarget(address(u8("Dallas"), 64500, 2, 3)), "Example Fiber #2", "Dallas · AS64500"},
        {"random", ResidentialTarget::empty(), "Random location", "Worldwide · best available"},
        {"country", ResidentialTarget(us, std::nullopt, std::nullopt, std::nullopt), "United States", "Any city"},
        {"country and network", ResidentialTarget(us, std::nullopt, std::nullopt, network), "United States",
         "Any city · Example Net"},
        {"region", ResidentialTarget(us, texas, std::nullopt, std::nullopt), "Texas", "United States"},
        {"city without region", ResidentialTarget(us, std::nullopt, dallas, std::nullopt), "Dallas", "United States"},
        {"city and region", ResidentialTarget(us, texas, dallas, std::nullopt), "Dallas", "Texas, United States"},
        {"everything", ResidentialTarget(us, texas, dallas, network), "Dallas", "Texas, United States · Example Net"},
        {"unnamed network", ResidentialTarget(us, texas, std::nullopt, GeoAsn(1, QString())), "Texas", "United States"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TargetDescription d = describeTarget(c.target);
        EXPECT_EQ(d.title, u8(c.title));
        EXPECT_EQ(d.subtitle, u8(c.subtitle));
    }
}

TEST_F(Format, IspIpPlace) {
    EXPECT_EQ(ispIpPlace(address(u8("Dallas"), 64500)), u8("Dallas · AS64500"));
    EXPECT_EQ(ispIpPlace(address(u8("Dallas"), std::nullopt)), u8("Dallas"));
    // Without a city the code "us" from address() appears in capitals.
    EXPECT_EQ(ispIpPlace(address(std::nullopt, 64500)), u8("US · AS64500"));
    EXPECT_EQ(ispIpPlace(address(std::nullopt, std::nullopt)), u8("US"));
}

TEST_F(Format, PoolNotesAndProductLabels) {
    // The full pool has no limit to explain, so there is no note at all rather than an empty one.
    EXPECT_FALSE(poolLimitNote(ResidentialPool::full).has_value());
    EXPECT_EQ(poolLimitNote(ResidentialPool::country),
              u8("Your Country Geo plan targets by country. Full Geo adds state, city and ISP targeting."));
    EXPECT_EQ(poolLimitNote(ResidentialPool::nonGeo),
              u8("Non-Geo plans use random IPs worldwide. Upgrade to Country Geo or Full Geo to pick a location."));
    EXPECT_EQ(productLabel(ProductType::residential), u8("Residential"));
    EXPECT_EQ(productLabel(ProductType::isp), u8("ISP"));
}

// ---------------------------------------------------------------- durations and sizes

TEST_F(Format, FormatDuration) {
    // 59 and 60 and then 3599 and 3600 straddle the changes of unit. 89 and 90 seconds straddle
    // the half minute, 1.48 giving 1 and 1.5 giving 2; 3450 seconds are 57.5 minutes and give 58.
    // 86400 shows that "24.0" loses its zero but not its tens.
    const struct {
        int seconds;
        const char* text;
    } cases[] = {
        {0, "0s"},       {30, "30s"},     {59, "59s"},      {60, "1 min"},    {89, "1 min"},
        {90, "2 min"},   {150, "3 min"},  {3599, "60 min"}, {3600, "1 h"},    {3780, "1.1 h"},
        {5400, "1.5 h"}, {86400, "24 h"}, {3419, "57 min"}, {3420, "57 min"}, {3450, "58 min"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatDuration(c.seconds), u8(c.text));
    }
}

TEST_F(Format, FormatUptime) {
    // 5999 ms shows that part seconds are cut off, not rounded. 123 hours must not wrap into days,
    // and a negative duration reads as zero.
    const struct {
        std::chrono::milliseconds duration;
        const char* text;
    } cases[] = {
        {0ms, "00:00:00"},
        {5s, "00:00:05"},
        {5999ms, "00:00:05"},
        {1h + 2min + 3s, "01:02:03"},
        {123h + 4min + 5s, "123:04:05"},
        {-3s, "00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatUptime(c.duration), u8(c.text));
    }
}

TEST_F(Format, FormatBytes) {
    // 499'999 and 500'000 bytes lie on either side of half a megabyte. 999'999'999 stays in MB
    // because the unit is chosen before rounding. 1.204 GB with two decimals is first "1.20" and
    // then loses its zero, and 1.96 GB rounds to "2.0" and ends as "2 GB". The 10 TB row has no
    // decimals, so its zero must survive.
    const struct {
        qint64 bytes;
        int digits;
        const char* text;
    } cases[] = {
        {0, 1, "0 MB"},
        {499'999, 1, "0 MB"},
        {500'000, 1, "1 MB"},
        {1'500'000, 1, "2 MB"},
        {999'600'000, 1, "1000 MB"},
        {999'999'999, 1, "1000 MB"},
        {1'000'000'000, 1, "1 GB"},
        {1'500'000'000, 1, "1.5 GB"},
        {2'000'000'000, 1, "2 GB"},
        {1'250'000'000, 1, "1.3 GB"},
        {1'234'567'890, 2, "1.23 GB"},
        {1'204'000'000, 2, "1.2 GB"},
        {1'960'000'000, 1, "2 GB"},
        {1'960'000'000, 0, "2 GB"},
        {999'990'000'000, 1, "1000 GB"},
        {1'000'000'000'000, 1, "1 TB"},
        {2'500'000'000'000, 1, "2.5 TB"},
        {10'000'000'000'000, 0, "10 TB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatBytes(c.bytes, c.digits), u8(c.text));
    }
    EXPECT_EQ(formatBytes(1'500'000'000), u8("1.5 GB")); // one decimal by default
}

TEST_F(Format, TrafficLeft) {
    // The traffic is the one part that varies; the id and pool are fillers that trafficLeft does
    // not read.
    const auto membership = [](std::optional<Traffic> traffic) {
        return ResidentialMembership({.id = u8("m")}, ResidentialPool::full, traffic);
    };
    EXPECT_FALSE(trafficLeft(membership(std::nullopt)).has_value());
    // The arguments of Traffic are quota and remaining bytes. Overdrawn traffic is raised to 0, a
    // quota of 0 gives share 0 though 100 bytes remain, and 300 bytes of a 100 quota keep their
    // count with the share capped at 1.
    const struct {
        const char* name;
        Traffic traffic;
        qint64 left;
        double share;
    } cases[] = {
        {"quarter left", Traffic(400, 100), 100, 0.25},
        {"overdrawn", Traffic(400, -50), 0, 0.0},
        {"no quota", Traffic(0, 100), 100, 0.0},
        {"more than quota", Traffic(100, 300), 300, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto left = trafficLeft(membership(c.traffic));
        // Stops the test here when the value is missing, since the next lines dereference it.
        ASSERT_TRUE(left.has_value());
        EXPECT_EQ(left->bytesLeft, c.left);
        EXPECT_DOUBLE_EQ(left->share, c.share);
        EXPECT_EQ(left->quota, c.traffic.quota());
    }
}

// ---------------------------------------------------------------- dates

TEST_F(Format, RelativeDays) {
    // A fixed noon makes the rows independent of when the test runs.
    const QDateTime now(QDate(2025, 3, 7), QTime(12, 0));
    // The turning points are 12 and 36 hours, in both directions. One minute short of them the
    // hours are cut to 11 or 35, which still round to 0 or 1 day.
    const struct {
        qint64 minutes; // from now
        const char* text;
    } cases[] = {
        {0, "today"},
        {11 * 60 + 59, "today"},
        {-(11 * 60 + 59), "today"},
        {12 * 60, "tomorrow"},
        {-12 * 60, "yesterday"},
        {35 * 60 + 59, "tomorrow"},
        {36 * 60, "in 2 days"},
        {-36 * 60, "2 days ago"},
        {30 * 24 * 60, "in 30 days"},
        {-3 * 24 * 60, "3 days ago"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(relativeDays(now.addSecs(c.minutes * 60), now), u8(c.text));
    }
    // The clock is read again inside the call, a moment later, so slightly less than five days
    // remain. Cut to 119 hours, that is 4.96 days and still rounds to 5, so the test does not
    // depend on timing.
    EXPECT_EQ(relativeDays(QDateTime::currentDateTime().addDays(5)), u8("in 5 days"));
}

TEST_F(Format, FormatDate) {
    // The two rows with an offset would show another day if converted to UTC: 00:30 on Jan 1 at
    // +14 h is still Dec 31 there, and 23:30 on May 31 at -12 h is already Jun 1.
    const struct {
        QDateTime time;
        const char* text;
    } cases[] = {
        {QDateTime(QDate(2025, 3, 7), QTime(10, 0)), "Mar 7, 2025"},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59)), "Dec 31, 2024"},
        {QDateTime(QDate(2026, 1, 10), QTime(0, 0)), "Jan 10, 2026"},
        // Read in the time's own zone, whatever the machine's is.
        {QDateTime(QDate(2025, 1, 1), QTime(0, 30), Qt::OffsetFromUTC, 14 * 3600), "Jan 1, 2025"},
        {QDateTime(QDate(2025, 5, 31), QTime(23, 30), Qt::OffsetFromUTC, -12 * 3600), "May 31, 2025"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatDate(c.time), u8(c.text));
    }
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int month = 1; month <= 12; ++month) {
        SCOPED_TRACE(month);
        // Compares just the start, since the day and year are covered by the rows above.
        EXPECT_TRUE(formatDate(QDateTime(QDate(2025, month, 2), QTime(12, 0))).startsWith(u8(months[month - 1])));
    }
}

// The translated texts come from the catalogue, placeholders filled.
class FormatInGerman : public testing::Test {
protected:
    // Passes when the load succeeds or German is the current language anyway. If neither holds,
    // the assertion fails in SetUp and the test body is not run.
    void SetUp() override { ASSERT_TRUE(I18n::load(QStringLiteral("de")) || I18n::code() == u8("de")); }
    // Runs even after a failed SetUp, so later tests do not inherit German.
    void TearDown() override { I18n::load(QStringLiteral("en")); }
};

TEST_F(FormatInGerman, TranslatedTexts) {
    const QDateTime now(QDate(2025, 3, 7), QTime(12, 0));
    // The pattern puts the day first here, so this checks the placeholders are filled by name, not
    // by position.
    EXPECT_EQ(formatDate(now), u8("7. März 2025"));
    EXPECT_EQ(relativeDays(now.addDays(3), now), u8("in 3 Tagen"));
    EXPECT_EQ(relativeDays(now.addDays(-2), now), u8("vor 2 Tagen"));
    EXPECT_EQ(relativeDays(now, now), u8("heute"));
    EXPECT_EQ(formatDuration(30), u8("30 s"));
    // The unit is translated, but the number keeps its decimal point because QString::number does
    // not follow the language.
    EXPECT_EQ(formatDuration(5400), u8("1.5 Std."));
    EXPECT_EQ(formatDuration(90), u8("2 Min."));
    EXPECT_EQ(productLabel(ProductType::isp), u8("ISP"));

    const TargetDescription none = describeTarget(std::nullopt);
    EXPECT_EQ(none.title, u8("Standort wählen"));
    EXPECT_EQ(none.subtitle, u8("Kein Standort ausgewählt"));
    // Country names are translated, region and city names are not.
    const TargetDescription city = describeTarget(ResidentialTarget(us, texas, dallas, std::nullopt));
    EXPECT_EQ(city.title, u8("Dallas"));
    EXPECT_EQ(city.subtitle, u8("Texas, Vereinigte Staaten"));
    // Mixes both kinds of text in one subtitle: "Any city" is translated, the network's name is
    // shown as given.
    const TargetDescription country = describeTarget(ResidentialTarget(us, std::nullopt, std::nullopt, network));
    EXPECT_EQ(country.title, u8("Vereinigte Staaten"));
    EXPECT_EQ(country.subtitle, u8("Beliebige Stadt · Example Net"));
}

} // namespace
} // namespace korvane
