/*
 * Runs placeCentred() alone, with no QML scene, over a table of sizes and expected positions.
 */
#include "app/ui/widgets/centred_wrap.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(CentredWrap, RowsAreCentredAndItemsCentredInTheirRow) {
    const struct Case {
        const char* name;
        std::vector<QSizeF> sizes;
        qreal width;
        std::vector<QPointF> positions;
        QSizeF size;
    } cases[] = {
        {"one row fits", {{20, 10}, {30, 20}}, 100, {{22.5, 5}, {47.5, 0}}, {55, 20}},
        {"exactly full", {{45, 10}, {50, 10}}, 100, {{0, 0}, {50, 0}}, {100, 10}},
        {"wraps and centres each row",
         {{60, 10}, {50, 20}, {20, 10}},
         100,
         {{20, 0}, {12.5, 14}, {67.5, 19}},
         {75, 34}},
        // An item wider than the row stands alone at its left edge.
        {"too wide", {{10, 10}, {150, 10}, {10, 10}}, 100, {{45, 0}, {0, 14}, {45, 28}}, {150, 38}},
        {"no width is one row", {{10, 10}, {20, 10}}, 0, {{0, 0}, {15, 0}}, {35, 10}},
        {"nothing", {}, 100, {}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share spacing 5 and run spacing 4. In the wrapping case 60 + 5 + 50 exceeds
        // 100, so the second row starts at 10 + 4 = 14; it is 75 wide, hence x 12.5, and its item
        // of height 10 sits 5 lower, at 19.
        const WrapPlacement placed = placeCentred(c.sizes, c.width, 5, 4);
        EXPECT_EQ(placed.positions, c.positions);
        EXPECT_EQ(placed.size, c.size);
    }
}

} // namespace
} // namespace korvane
