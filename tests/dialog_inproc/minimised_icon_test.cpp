// Where the minimised main dialog draws its icon. Wine never paints a
// minimised window, so the placement the paint handler uses is looked at
// directly: (client - icon + 1) / 2 on each axis, truncated towards zero.
#include <gtest/gtest.h>

#include "minimised_icon.h"

namespace {

struct PlacementCase {
    LONG clientWidth;
    LONG clientHeight;
    SIZE icon;
    POINT expected;
};

TEST(MinimisedIcon, IsCentredWithTheSparePixelBeforeIt) {
    const PlacementCase cases[] = {
        {32, 32, {32, 32}, {0, 0}},       // exactly the icon
        {33, 34, {32, 32}, {1, 1}},       // odd and even differences
        {35, 36, {32, 32}, {2, 2}},
        {160, 28, {32, 32}, {64, -1}},    // shorter than the icon: -3 / 2
        {30, 31, {32, 32}, {0, 0}},       // -1 / 2 and 0 / 2 truncate to 0
        {29, 1, {32, 32}, {-1, -15}},
        {100, 101, {48, 48}, {26, 27}},   // a large-icon system
        {37, 37, {16, 16}, {11, 11}},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "client " << c.clientWidth << "x" << c.clientHeight << ", icon "
                                        << c.icon.cx << "x" << c.icon.cy);
        const RECT client{0, 0, c.clientWidth, c.clientHeight};
        const POINT origin = MinimisedIconOrigin(client, c.icon);
        EXPECT_EQ(origin.x, c.expected.x);
        EXPECT_EQ(origin.y, c.expected.y);
    }
}

}  // namespace
