#include "app/data/format.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Slugify, FoldsAccents) { EXPECT_EQ(slugify(QStringLiteral("Saint-Étienne")), QStringLiteral("saint_etienne")); }

} // namespace
} // namespace korvane
