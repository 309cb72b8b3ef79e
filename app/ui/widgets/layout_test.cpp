/*
 * Checks the three width functions on pairs of widths just below and exactly at each threshold, so
 * a bound changed from < to <= fails here.
 */
#include "app/ui/widgets/layout.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(LayoutX, ClassesAndMarginsByWidth) {
    struct Case {
        qreal width;
        qreal padding;
        bool narrow;
        SizeClass sizeClass;
    };
    const Case cases[] = {
        {339.9, 14, true, SizeClass::compact},  {340, 18, false, SizeClass::compact},
        {399.9, 18, false, SizeClass::compact}, {400, 22, false, SizeClass::compact},
        {599.9, 22, false, SizeClass::compact}, {600, 28, false, SizeClass::medium},
        {1023.9, 28, false, SizeClass::medium}, {1024, 28, false, SizeClass::expanded},
    };
    for (const Case& c : cases) {
        // Puts the width into failure messages, since every row runs the same three expectations.
        SCOPED_TRACE(c.width);
        EXPECT_EQ(layoutx::pagePadding(c.width), c.padding);
        EXPECT_EQ(layoutx::isNarrow(c.width), c.narrow);
        EXPECT_EQ(layoutx::sizeClass(c.width), c.sizeClass);
    }
}

} // namespace
} // namespace korvane
