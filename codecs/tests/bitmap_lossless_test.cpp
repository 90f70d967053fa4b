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

// Tag body after the character id: format, width, height, [colour count - 1], zlib data.
Bytes body(int format, int width, int height, const Bytes& pixels, int colours = 0)
{
    Bytes b{static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8)};
    if (format == 3) b.push_back(static_cast<std::uint8_t>(colours - 1));
    const Bytes z = zlib(pixels);
    b.insert(b.end(), z.begin(), z.end());
    return b;
}

TEST(BitmapLossless, ColourMappedRowsArePaddedToFourBytes)
{
    // Three pixels a row, one padding byte; the index 5 lies past the table.
    const Bytes tag20{0xFF, 0, 0, /**/ 0, 0x80, 0xFF, /**/ 0, 1, 1, 0xEE, /**/ 1, 0, 5, 0xEE};
    const Bitmap b = decodeLossless(false, body(3, 3, 2, tag20, 2));
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(b.height, 2);
    EXPECT_EQ(b.pixels, (std::vector<std::uint32_t>{0xFFFF0000, 0xFF0080FF, 0xFF0080FF, 0xFF0080FF, 0xFFFF0000,
                                                      0xFF000000}));

    // Tag 36 tables are premultiplied RGBA; a channel above its alpha is clamped.
    const Bytes tag36{0x40, 0x20, 0x00, 0x80, /**/ 0xFF, 0, 0, 0x10, /**/ 0, 1, 9, 0};
    const Bitmap t = decodeLossless(true, body(3, 3, 1, tag36, 2));
    EXPECT_EQ(t.pixels, (std::vector<std::uint32_t>{0x80402000, 0x10100000, 0x00000000}));
}

TEST(BitmapLossless, FifteenBitRowsArePaddedToEvenPixelCounts)
{
    // 0 11111 00000 00000 = red, 0 00000 00000 11111 = blue, 0 10000 10000 10000 = grey; padding pixel.
    const Bytes pixels{0x7C, 0x00, 0x00, 0x1F, 0x42, 0x10, 0xAB, 0xCD,  //
                       0x00, 0x1F, 0x7C, 0x00, 0x00, 0x00, 0xAB, 0xCD};
    const Bitmap b = decodeLossless(false, body(4, 3, 2, pixels));
    EXPECT_EQ(b.pixels, (std::vector<std::uint32_t>{0xFFFF0000, 0xFF0000FF, 0xFF848484, 0xFF0000FF, 0xFFFF0000,
                                                      0xFF000000}));
}

TEST(BitmapLossless, ThirtyTwoBitPixelsAreOpaqueInTag20AndPremultipliedInTag36)
{
    const Bytes pixels{0x00, 0x11, 0x22, 0x33, /**/ 0x80, 0x40, 0x90, 0x00};
    EXPECT_EQ(decodeLossless(false, body(5, 2, 1, pixels)).pixels, (std::vector<std::uint32_t>{0xFF112233, 0xFF409000}));
    EXPECT_EQ(decodeLossless(true, body(5, 2, 1, pixels)).pixels, (std::vector<std::uint32_t>{0x00000000, 0x80408000}));
}

TEST(BitmapLossless, BadBodiesGiveParseError)
{
    Bytes hugeClaim = body(5, 16000, 4000, Bytes(16, 0));
    Bytes wide = body(5, 0, 1, Bytes(4, 0));
    wide[1] = 0x01;
    wide[2] = 0x41;  // 16641 pixels wide
    const struct {
        const char* name;
        bool withAlpha;
        Bytes body;
        const char* says;
    } cases[] = {
        {"15-bit with alpha", true, body(4, 2, 1, Bytes(4, 0)), "format 4"},
        {"unknown format", false, body(7, 1, 1, Bytes(4, 0)), "format 7"},
        {"body shorter than header", false, Bytes{5, 1, 0, 1}, "shorter than its header"},
        {"no colour count", true, Bytes{3, 1, 0, 1, 0}, "colour count"},
        {"short pixel data", false, body(5, 4, 4, Bytes(60, 0)), "short, 60 of 64 bytes"},
        {"size claim beyond what zlib can hold", false, hugeClaim, "more than"},
        {"side beyond the limit", false, wide, "beyond the limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            decodeLossless(c.withAlpha, c.body);
            ADD_FAILURE() << "accepted";
        } catch (const DecodeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace lumigrab::codecs
