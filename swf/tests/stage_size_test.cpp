/*
 * Checks stageSize, which turns a frame rectangle in twentieths of a pixel into whole pixels. It
 * drops fractions, never goes below one for a non-empty side, and gives zero for an empty or
 * inverted one.
 */
#include "swf/movie.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace lumigrab::swf {
namespace {

TEST(StageSize, WholePixelsAtLeastOneForAnyExtentNoneForAnEmptySide) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        Rect frame;
        int width;
        int height;
    };
    const Case cases[] = {
        {{0, 11000, 0, 8000}, 550, 400},
        {{0, 11019, 0, 8001}, 550, 400},        // the fraction dropped
        {{-200, 200, 100, 140}, 20, 2},          // an origin off zero
        {{0, 10, 0, 1}, 1, 1},                   // smaller than a pixel: one
        {{0, 0, 0, 8000}, 0, 400},               // empty
        {{11000, 0, 8000, 0}, 0, 0},             // inverted
        {{kMin, kMax, kMin, kMax}, 214748364, 214748364},
    };
    // The last case spans 2^32 - 1 units, more than a 32-bit difference can hold. Divided by 20 it
    // gives 214748364.75, which is cut to 214748364.
    for (const Case& c : cases) {
        const PixelSize size = stageSize(c.frame);
        EXPECT_EQ(size.width, c.width) << c.frame.xMin << ".." << c.frame.xMax;
        EXPECT_EQ(size.height, c.height) << c.frame.yMin << ".." << c.frame.yMax;
    }
}

}  // namespace
}  // namespace lumigrab::swf
