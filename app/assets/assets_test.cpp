#include "app/assets/assets.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The resource lives in a static library; a program linking it must still
// find its assets.
TEST(Assets, BundledAssetIsReadableFromALinkedProgram) {
    const auto bytes = readAsset(QStringLiteral("i18n/de.json"));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(bytes->startsWith('{'));
}

TEST(Assets, MissingAssetGivesNone) {
    EXPECT_FALSE(readAsset(QStringLiteral("i18n/xx.json")).has_value());
    EXPECT_EQ(assetPath(QStringLiteral("geo/catalog.json")), QStringLiteral(":/assets/geo/catalog.json"));
}

} // namespace
} // namespace korvane
