#include "swf_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace lumigrab::testing {
namespace {

// Checks the writer's bytes against hand-worked values: the stage RECT, both tag header forms, the
// FWS length field, the CWS round trip through zlib, and the frame count in a sprite body.
TEST(SwfWriter, StageRectangleMatchesTheCommon550By400Header)
{
    // A width of 15 in five bits, then four 15-bit fields: 65 bits, padded to nine bytes.
    const ByteVector expected{0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00};
    EXPECT_EQ(Bytes().rect(0, 11000, 0, 8000).data(), expected);
    EXPECT_EQ(Bytes().rect(0, 0, 0, 0).data(), ByteVector{0x00});
}

TEST(SwfWriter, TagHeadersTakeTheShortOrTheLongForm)
{
    EXPECT_EQ(tagHeader(tags::ShowFrame, 0), (ByteVector{0x40, 0x00}));
    EXPECT_EQ(tagHeader(tags::SetBackgroundColor, 3), (ByteVector{0x43, 0x02}));
    // A length of 63 can't take the short form, since 0x3f marks the long form: 14 << 6 | 0x3f =
    // 0x3BF.
    EXPECT_EQ(tagHeader(tags::DefineSound, 63), (ByteVector{0xBF, 0x03, 63, 0, 0, 0}));
    EXPECT_EQ(tagHeader(tags::ShowFrame, 0, true), (ByteVector{0x7F, 0x00, 0, 0, 0, 0}));
}

TEST(SwfWriter, FwsLengthFieldIsTheFileSizeAndCwsInflatesToTheSameBody)
{
    SwfWriter movie;
    movie.version(8).tag(tags::SetBackgroundColor, Bytes().rgb(1, 2, 3)).showFrame().end();
    const ByteVector plain = movie.fws();
    ASSERT_GE(plain.size(), 8u);
    EXPECT_EQ(plain[0], 'F');
    EXPECT_EQ(plain[3], 8);
    // Reads only the low two bytes of the length, which is enough for a movie this small.
    EXPECT_EQ(plain[4] | (plain[5] << 8), static_cast<int>(plain.size()));

    const ByteVector packed = movie.cws();
    EXPECT_EQ(packed[0], 'C');
    // Sized to the body alone, which is everything after the 8-byte header.
    ByteVector inflated(plain.size() - 8);
    uLongf size = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &size, packed.data() + 8, static_cast<uLong>(packed.size() - 8)), Z_OK);
    EXPECT_TRUE(std::equal(inflated.begin(), inflated.end(), plain.begin() + 8));
}

TEST(SwfWriter, SpriteBodyCountsItsFrames)
{
    SwfWriter inner;
    inner.showFrame().showFrame().end();
    const ByteVector body = spriteBody(7, inner);
    EXPECT_EQ(body[0], 7);
    // The frame count sits after the two id bytes, and its low byte is 2.
    EXPECT_EQ(body[2], 2);
}

}  // namespace
}  // namespace lumigrab::testing
