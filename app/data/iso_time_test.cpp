#include "app/data/iso_time.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(IsoTime, WritesMilliseconds) {
    EXPECT_EQ(toIsoTime(QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3, 42))), QStringLiteral("2025-03-07T09:05:03.042"));
}

} // namespace
} // namespace korvane
