/*
 * Checks decodeLossless on zlib-compressed pixels of format 3 (colour-mapped, rows padded to four
 * bytes), format 4 (15-bit, rows padded to an even pixel count) and format 5 (32-bit). Each test
 * builds a Stored from raw bytes and turns it into a LosslessPicture with or without alpha. With
 * alpha, colours must come out premultiplied and clamped to their alpha. Bad formats, colour
 * counts and sizes, and short data, must raise DecodeError with a message naming the fault.
 */
#include "codecs/bitmap.h"

#include "bitmap_test_images.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace lumigrab::codecs {
namespace {

using test::Bytes;

Bytes zlib(const Bytes& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress(out.data(), &size, data.data(), static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

// A picture's fields and its pixels as zlib data.
struct Stored {
    int format = 0;
    int width = 0;
    int height = 0;
    int colours = 0;
    Bytes zlib;

    // Follows the field order of the LosslessPicture aggregate: alpha flag first, then format,
    // sides, colour count and compressed data.
    LosslessPicture with(bool alpha) const { return {alpha, format, width, height, colours, zlib}; }
};

Stored stored(int format, int width, int height, const Bytes& pixels, int colours = 0)
{
    return {format, width, height, colours, zlib(pixels)};
}

TEST(BitmapLossless, ColourMappedRowsArePaddedToFourBytes)
{
    // Three pixels a row, one padding byte; the index 5 lies past the table.
    const Bytes tag20{0xFF, 0, 0, /**/ 0, 0x80, 0xFF, /**/ 0, 1, 1, 0xEE, /**/ 1, 0, 5, 0xEE};
    // Two three-byte table entries, red and 0x0080FF. Row 0 holds indices 0,1,1 and row 1 holds
    // 1,0,5, each row followed by a 0xEE pad that must be skipped. Index 5 comes out opaque black.
    const Bitmap b = decodeLossless(stored(3, 3, 2, tag20, 2).with(false));
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(b.height, 2);
    EXPECT_EQ(b.pixels, (std::vector<std::uint32_t>{0xFFFF0000, 0xFF0080FF, 0xFF0080FF, 0xFF0080FF, 0xFFFF0000,
                                                      0xFF000000}));

    // Tag 36 tables are premultiplied RGBA; a channel above its alpha is clamped.
    const Bytes tag36{0x40, 0x20, 0x00, 0x80, /**/ 0xFF, 0, 0, 0x10, /**/ 0, 1, 9, 0};
    // Entry 0 is 0x80402000 as stored. Entry 1 has red 0xFF over alpha 0x10, so red is clamped to
    // 0x10. Index 9 lies past both entries and gives transparent zero.
    const Bitmap t = decodeLossless(stored(3, 3, 1, tag36, 2).with(true));
    EXPECT_EQ(t.pixels, (std::vector<std::uint32_t>{0x80402000, 0x10100000, 0x00000000}));
}

TEST(BitmapLossless, FifteenBitRowsArePaddedToEvenPixelCounts)
{
    // 0 11111 00000 00000 = red, 0 00000 00000 11111 = blue, 0 10000 10000 10000 = grey; padding pixel.
    const Bytes pixels{0x7C, 0x00, 0x00, 0x1F, 0x42, 0x10, 0xAB, 0xCD,  //
                       0x00, 0x1F, 0x7C, 0x00, 0x00, 0x00, 0xAB, 0xCD};
    // Three pixels a row plus a 0xABCD pad pixel. Grey channel 16 comes out 0x84, which is 16 << 3
    // plus 16 >> 2, and a zero pixel is opaque black.
    const Bitmap b = decodeLossless(stored(4, 3, 2, pixels).with(false));
    EXPECT_EQ(b.pixels, (std::vector<std::uint32_t>{0xFFFF0000, 0xFF0000FF, 0xFF848484, 0xFF0000FF, 0xFFFF0000,
                                                      0xFF000000}));
}

TEST(BitmapLossless, ThirtyTwoBitPixelsAreOpaqueInTag20AndPremultipliedInTag36)
{
    // Pixels are stored A, R, G, B. Without alpha the first byte is dropped and the pixel made
    // opaque. With alpha, 0x00112233 becomes zero, and 0x80408090 keeps green 0x40 but clamps blue
    // 0x90 to 0x80.
    const Bytes pixels{0x00, 0x11, 0x22, 0x33, /**/ 0x80, 0x40, 0x90, 0x00};
    EXPECT_EQ(decodeLossless(stored(5, 2, 1, pixels).with(false)).pixels, (std::vector<std::uint32_t>{0xFF112233, 0xFF409000}));
    EXPECT_EQ(decodeLossless(stored(5, 2, 1, pixels).with(true)).pixels, (std::vector<std::uint32_t>{0x00000000, 0x80408000}));
}

TEST(BitmapLossless, BadFieldsAndDataGiveDecodeError)
{
    // Each case gives text the error message must contain. A 4 x 4 32-bit picture needs 64 bytes,
    // so 60 is short. 16000 x 4000 at four bytes a pixel claims 256,000,000 bytes from 16 bytes of
    // input.
    const struct {
        const char* name;
        bool withAlpha;
        Stored stored;
        const char* says;
    } cases[] = {
        {"15-bit with alpha", true, stored(4, 2, 1, Bytes(4, 0)), "format 4"},
        {"unknown format", false, stored(7, 1, 1, Bytes(4, 0)), "format 7"},
        {"no colours", false, stored(3, 1, 1, Bytes(8, 0), 0), "0 colours"},
        {"more colours than a byte indexes", false, stored(3, 1, 1, Bytes(800, 0), 257), "257 colours"},
        {"short pixel data", false, stored(5, 4, 4, Bytes(60, 0)), "short, 60 of 64 bytes"},
        {"size claim beyond what zlib can hold", false, stored(5, 16000, 4000, Bytes(16, 0)), "more than"},
        {"side beyond the limit", false, stored(5, 16641, 1, Bytes(4, 0)), "beyond the limit"},
        {"negative side", false, stored(5, -1, 1, Bytes(4, 0)), "beyond the limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            decodeLossless(c.stored.with(c.withAlpha));
            ADD_FAILURE() << "accepted";
        } catch (const DecodeError& e) {
            // The decoder must throw DecodeError rather than return, and its message must name the
            // fault.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace lumigrab::codecs
