/*
 * Tests BitReader on bytes packed by the test writers. It covers most-significant-first bit fields
 * with sign extension and fixed point, and rectangle and matrix records followed by an aligned
 * integer. It also checks that end-of-data errors name the data, and covers a colour transform
 * with alpha and its application to a colour.
 */
#include "swf/bit_reader.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

namespace lumigrab::swf {
namespace {

using testing::BitWriter;
using testing::Bytes;

TEST(BitReader, ReadsBitFieldsMostSignificantFirstAndSignExtends) {
    BitWriter w;
    // The fields total 3+5+1+7+20 = 36 bits across five bytes. 63 is the largest value a 7-bit
    // signed field holds.
    w.ub(3, 5).sb(5, -3).ub(1, 1).sb(7, 63).fb(20, 1.5);
    const auto bytes = w.bytes();
    BitReader in(bytes);
    EXPECT_EQ(in.ub(3), 5U);
    EXPECT_EQ(in.sb(5), -3);
    EXPECT_TRUE(in.flag());
    EXPECT_EQ(in.sb(7), 63);
    EXPECT_DOUBLE_EQ(in.fb(20), 1.5);
}

TEST(BitReader, ReadsRecordsAsTheWriterPacksThem) {
    const testing::ByteVector bytes = Bytes().rect(-20, 11000, 0, 8000).matrix(100, -200, 2.0, 0.5, 0.25, -1.0).u16(0x1234);
    BitReader in(bytes);
    const Rect r = in.rect();
    EXPECT_EQ(r.xMin, -20);
    EXPECT_EQ(r.xMax, 11000);
    EXPECT_EQ(r.yMax, 8000);
    // As the expectations show, the writer takes its arguments in the order tx, ty, a, d, b, c.
    const Matrix m = in.matrix();
    EXPECT_DOUBLE_EQ(m.a, 2.0);
    EXPECT_DOUBLE_EQ(m.d, 0.5);
    EXPECT_DOUBLE_EQ(m.b, 0.25);
    EXPECT_DOUBLE_EQ(m.c, -1.0);
    EXPECT_EQ(m.tx, 100);
    EXPECT_EQ(m.ty, -200);
    // Reading 0x1234 here shows the reader realigned to a byte boundary after the bit-packed
    // records and used exactly the bytes written.
    EXPECT_EQ(in.u16(), 0x1234);
    EXPECT_TRUE(in.atEnd());
}

TEST(BitReader, ReadingPastTheEndThrowsNamingTheData) {
    const std::uint8_t bytes[] = {0xff, 0x01};
    BitReader in(bytes, "DefineShape 7");
    EXPECT_EQ(in.u8(), 0xff);
    // Only one byte remains, so the two-byte read must throw.
    EXPECT_THROW(in.u16(), ParseError);
    BitReader bits(bytes, "DefineShape 7");
    bits.ub(15);
    // After 15 of the 16 bits have been read, asking for 2 more runs one bit past the end.
    EXPECT_THROW(bits.ub(2), ParseError);
    BitReader str(bytes, "DefineShape 7");
    try {
        // Neither byte is zero, so no terminator is found before the end.
        str.string();
        FAIL() << "an unterminated string was read";
    } catch (const ParseError& e) {
        EXPECT_NE(std::string(e.what()).find("DefineShape 7"), std::string::npos);
    }
}

TEST(BitReader, ColorTransformWithAlpha) {
    BitWriter w;
    // Both flags are set with 11-bit fields. Multipliers are in 256ths, so 128 is 0.5 and 512 is
    // 2.0.
    w.ub(1, 1).ub(1, 1).ub(4, 11);
    for (int v : {128, 256, 512, 64}) w.sb(11, v);
    for (int v : {10, -20, 30, -255}) w.sb(11, v);
    const auto bytes = w.bytes();
    BitReader in(bytes);
    const ColorTransform t = in.colorTransform(true);
    EXPECT_DOUBLE_EQ(t.rMul, 0.5);
    EXPECT_DOUBLE_EQ(t.bMul, 2.0);
    EXPECT_DOUBLE_EQ(t.aMul, 0.25);
    EXPECT_DOUBLE_EQ(t.gAdd, -20);
    EXPECT_DOUBLE_EQ(t.aAdd, -255);
    // Each channel is value times multiplier plus addend, clamped: red 100*0.5+10 = 60, green
    // 100-20 = 80, blue 200+30 = 230. Alpha 255*0.25-255 is below 0, so it becomes 0.
    EXPECT_EQ(t.apply({100, 100, 100, 255}), (Rgba{60, 80, 230, 0}));
}

}  // namespace
}  // namespace lumigrab::swf
