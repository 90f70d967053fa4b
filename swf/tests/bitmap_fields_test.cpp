/*
 * Tests readJpegBitmap and readLosslessBitmap on hand-built tag bodies. It checks which JPEG tags
 * give alpha, deblocking and use of the shared tables, and what header a lossless tag yields. It
 * also checks the exact ParseError messages for bodies too short for the header or the colour
 * count.
 */
#include "swf/bitmap_fields.h"
#include "swf/tag_codes.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace lumigrab::swf {
namespace {

using testing::ByteVector;
using testing::Bytes;

// Copies a span into a vector so that EXPECT_EQ can compare and print it.
ByteVector span(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

TEST(BitmapFields, JpegTagsGiveTheirImageAlphaTablesAndDeblocking) {
    // Layout: a 32-bit image size, a 16-bit deblocking value, the image, then the rest as alpha.
    // 0x0180 reads as 1.5, so deblocking is counted in 256ths.
    const ByteVector jpeg4 = Bytes().u32(3).u16(0x0180).raw({1, 2, 3}).raw({9, 9}).data();
    BitReader in4(jpeg4);
    const JpegBitmapFields f4 = readJpegBitmap(in4, code::DefineBitsJPEG4);
    EXPECT_EQ(span(f4.image), (ByteVector{1, 2, 3}));
    EXPECT_EQ(span(f4.alpha), (ByteVector{9, 9}));
    EXPECT_EQ(f4.deblocking, 1.5);
    EXPECT_FALSE(f4.usesJpegTables);

    // With nothing after the image, the alpha is empty and deblocking is zero.
    const ByteVector jpeg3 = Bytes().u32(2).raw({1, 2}).data();
    BitReader in3(jpeg3);
    const JpegBitmapFields f3 = readJpegBitmap(in3, code::DefineBitsJPEG3);
    EXPECT_EQ(span(f3.image), (ByteVector{1, 2}));
    EXPECT_TRUE(f3.alpha.empty());
    EXPECT_FALSE(f3.deblocking);

    const ByteVector bits{7, 8};
    // These two tags have no size field, so the whole body is the image. Only DefineBits depends
    // on the JPEG tables.
    for (const int tag : {code::DefineBits, code::DefineBitsJPEG2}) {
        BitReader in(bits);
        const JpegBitmapFields f = readJpegBitmap(in, tag);
        EXPECT_EQ(span(f.image), bits);
        EXPECT_EQ(f.usesJpegTables, tag == code::DefineBits);
    }

    // An image size of 5 with only 2 bytes following must throw instead of reading past the body.
    const ByteVector pastTheTag = Bytes().u32(5).raw({1, 2}).data();
    BitReader cut(pastTheTag);
    EXPECT_THROW(readJpegBitmap(cut, code::DefineBitsJPEG3), ParseError);
}

TEST(BitmapFields, LosslessTagsGiveTheirHeaderAndZlibData) {
    // Format 3 is followed by a colour count stored minus one, so 15 yields 16 colours. The bytes
    // after it are the zlib data.
    const ByteVector mapped = Bytes().u8(3).u16(300).u16(2).u8(15).raw({0x78, 1}).data();
    BitReader in(mapped);
    const codecs::LosslessPicture p = readLosslessBitmap(in, code::DefineBitsLossless2);
    EXPECT_TRUE(p.withAlpha);
    EXPECT_EQ(p.format, 3);
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.height, 2);
    EXPECT_EQ(p.colours, 16);
    EXPECT_EQ(span(p.zlib), (ByteVector{0x78, 1}));

    // Format 5 has no colour-count byte, so colours stays 0, and nothing after the header gives
    // empty zlib data.
    const ByteVector rgb = Bytes().u8(5).u16(1).u16(1).data();
    BitReader rgbIn(rgb);
    const codecs::LosslessPicture q = readLosslessBitmap(rgbIn, code::DefineBitsLossless);
    EXPECT_FALSE(q.withAlpha);
    EXPECT_EQ(q.colours, 0);
    EXPECT_TRUE(q.zlib.empty());

    const struct {
        ByteVector body;
        const char* message;
    } bad[] = {
        {{5, 1, 0, 1}, "lossless bitmap: tag body is shorter than its header"},
        {{3, 1, 0, 1, 0}, "lossless bitmap: tag body ends before its colour count"},
    };
    // The first body is four bytes, one short of the header. The second has the header but lacks
    // format 3's colour-count byte.
    for (const auto& c : bad) {
        BitReader badIn(c.body);
        try {
            readLosslessBitmap(badIn, code::DefineBitsLossless);
            ADD_FAILURE() << c.message;
        } catch (const ParseError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace lumigrab::swf
