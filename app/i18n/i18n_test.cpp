#include "app/i18n/i18n.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(I18n, MissingTextIsItsOwnTranslation)
{
    I18n::load(QStringLiteral("en"));
    EXPECT_EQ(tr(QStringLiteral("No such text anywhere")), QStringLiteral("No such text anywhere"));
}

} // namespace
} // namespace korvane
