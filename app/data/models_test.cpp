#include "app/data/models.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(ProxySettings, EmptyObjectReadsAsDefaults) {
    const ProxySettings s = ProxySettings::fromJson(Json::object());
    EXPECT_EQ(s.toJson(), ProxySettings::defaults().toJson());
}

} // namespace
} // namespace korvane
