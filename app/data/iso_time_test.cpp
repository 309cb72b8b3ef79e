/*
 * Checks the two time conversions against each other and against fixed texts. Expected values are
 * local times or are converted to local time, so the cases do not depend on the zone of the
 * machine that runs them.
 */
#include "app/data/iso_time.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(IsoTime, WritesLocalTimeWithMillisecondsAndNoZone) {
    const struct {
        QDateTime time;
        const char* text;
    } cases[] = {
        {QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3, 42)), "2025-03-07T09:05:03.042"},
        {QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 999)), "2025-12-31T23:59:59.999"},
        {QDateTime(QDate(987, 1, 2), QTime(0, 0)), "0987-01-02T00:00:00.000"},
        {QDateTime(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(toIsoTime(c.time), QString::fromUtf8(c.text));
    }
}

TEST(IsoTime, WritesOtherZonesAsLocalTime) {
    const QDateTime utc(QDate(2025, 3, 7), QTime(12, 0), Qt::UTC);
    // Both sides name the same instant, so this holds in any zone, where a literal text would fit
    // only one.
    EXPECT_EQ(toIsoTime(utc), toIsoTime(utc.toLocalTime()));
}

TEST(IsoTime, ReadsItsOwnFormAndZonedForms) {
    const QDateTime now = QDateTime::currentDateTime();
    // The round trip is exact because QDateTime holds no more than the milliseconds that the text
    // carries.
    EXPECT_EQ(parseIsoTime(toIsoTime(now)), now);

    const QDateTime local(QDate(2025, 3, 7), QTime(10, 0, 0, 123));
    // The first two cases share one expected value: the digits 456 after .123 are dropped.
    const struct {
        const char* text;
        QDateTime expected;
    } cases[] = {
        {"2025-03-07T10:00:00.123", local},
        {"2025-03-07T10:00:00.123456", local},
        {"2025-03-07T10:00:00.123Z", QDateTime(QDate(2025, 3, 7), QTime(10, 0, 0, 123), Qt::UTC).toLocalTime()},
        {"2025-03-07T12:00:00+02:00", QDateTime(QDate(2025, 3, 7), QTime(10, 0), Qt::UTC).toLocalTime()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseIsoTime(QString::fromUtf8(c.text));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
        // QDateTime equality compares instants, so a result left in UTC would pass the check
        // above; only this one catches it.
        EXPECT_EQ(parsed->timeSpec(), Qt::LocalTime);
    }
}

TEST(IsoTime, RejectsOtherTexts) {
    for (const char* text : {"", "yesterday", "2025-13-01T00:00:00", "07.03.2025"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseIsoTime(QString::fromUtf8(text)).has_value());
    }
}

} // namespace
} // namespace korvane
