/*
 * Checks frame and tick lists: parsing them, expanding them with framesOf against a last frame,
 * and rejecting malformed input as UsageError. It also checks that frame numbers in file names are
 * padded to the width of the largest frame.
 */
#include "frame_list.h"

#include "command_line.h"

#include <gtest/gtest.h>

namespace lumigrab::cli {
namespace {

TEST(FrameList, RangesAndAllAgainstTheLastFrame)
{
    // An open range such as 20- runs to lastFrame. A range starting after lastFrame yields
    // nothing.
    const struct {
        const char* list;
        int lastFrame;
        std::vector<int> frames;
    } cases[] = {
        {"0-3,15,20-", 22, {0, 1, 2, 3, 15, 20, 21, 22}},
        {"all", 4, {0, 1, 2, 3, 4}},
        {"5", 9, {5}},
        {"3-5,4-6,5", 9, {3, 4, 5, 6}},        // overlaps once each, ascending
        {"8,2", 9, {2, 8}},
        {"0-100", 2, {0, 1, 2}},               // cut at the real last frame
        {"7-", 3, {}},
        {"0-2000000000", 0, {0}},
    };
    for (const auto& c : cases) EXPECT_EQ(framesOf(parseFrameList(c.list), c.lastFrame), c.frames) << c.list;
}

TEST(FrameList, MalformedListsAreUsageErrors)
{
    // Empty items, a leading minus, three-part or reversed ranges, dots, spaces, upper case and
    // numbers beyond int are all refused.
    for (const char* bad : {"", ",", "1,", "a", "-3", "1-2-3", "5-2", "1..3", " 1", "ALL", "99999999999"}) {
        EXPECT_THROW(parseFrameList(bad), UsageError) << '"' << bad << '"';
    }
}

TEST(FrameList, TickListsCountFromOneAndEveryRangeEnds)
{
    // Ticks start at 1. The second line shows that kMaxTick is 100000.
    EXPECT_EQ(framesOf(parseTickList("1,10,20-22"), kMaxTick), (std::vector<int>{1, 10, 20, 21, 22}));
    EXPECT_EQ(framesOf(parseTickList("100000"), kMaxTick), std::vector<int>{kMaxTick});
    // Unlike frame lists, tick lists refuse 0, open-ended ranges, all and any tick past 100000.
    for (const char* bad : {"0", "0-3", "5-", "all", "100001", "1-100001", "", "3-1", "x"}) {
        EXPECT_THROW(parseTickList(bad), UsageError) << '"' << bad << '"';
    }
}

TEST(FrameList, FileNamesPadToTheLargestFrame)
{
    // Width 5 from 12345 pads frame 1 to 00001. A largest frame of 0 still takes one digit.
    EXPECT_EQ(frameFileName("clip", 1, decimalDigits(12345), "png"), "clip_00001.png");
    EXPECT_EQ(frameFileName("clip", 999, decimalDigits(999), "jpg"), "clip_999.jpg");
    EXPECT_EQ(frameFileName("clip", 0, decimalDigits(0), "gif"), "clip_0.gif");
    EXPECT_EQ(decimalDigits(9), 1);
    EXPECT_EQ(decimalDigits(10), 2);
}

}  // namespace
}  // namespace lumigrab::cli
