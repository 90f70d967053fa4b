/*
 * Checks decodeImageData on PNG and GIF data. PNGs come from the shared libpng encoder, or are
 * assembled chunk by chunk to claim any size. GIFs are written with giflib into memory with a
 * four-colour palette and colour 3 marked transparent. Straight PNG alpha must come back
 * premultiplied. A GIF image smaller than its screen must sit at its offset with the rest
 * transparent, and interlaced rows must land in order. Oversized or cut files must raise
 * DecodeError.
 */
#include "codecs/bitmap.h"

#include "bitmap_test_images.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace lumigrab::codecs {
namespace {

using test::Bytes;

TEST(BitmapPng, StraightAlphaBecomesPremultiplied)
{
    const Bytes rgba{0xFF, 0x00, 0x00, 0xFF, /**/ 0xFF, 0xFF, 0xFF, 0x80, /**/ 0x12, 0x34, 0x56, 0x00,
                     0x00, 0x00, 0xFF, 0xFF, /**/ 0x00, 0xFF, 0x00, 0x40, /**/ 0x10, 0x20, 0x30, 0xFF};
    // The tables and alpha arguments hold only a JPEG start marker and a zlib header, and PNG
    // decoding must ignore them. Premultiplied, white at alpha 0x80 gives 0x80808080, green at
    // 0x40 gives 0x40004000, and alpha 0 zeroes every channel.
    const Bitmap b = decodeImageData(test::encodePng(3, 2, rgba), Bytes{0xFF, 0xD8}, Bytes{0x78, 0x9C});
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(b.height, 2);
    EXPECT_EQ(b.pixels, (std::vector<std::uint32_t>{0xFFFF0000, 0x80808080, 0x00000000, 0xFF0000FF, 0x40004000,
                                                      0xFF102030}));
}

void appendChunk(Bytes& png, const char* type, const Bytes& data)
{
    const auto put32 = [&png](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) png.push_back(static_cast<std::uint8_t>(v >> s));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    // The CRC covers the chunk type and data but not the length, so it is taken from just after
    // the length bytes.
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// A PNG claiming `width` x `height`, with an IDAT chunk of no pixels.
Bytes pngClaiming(std::uint32_t width, std::uint32_t height)
{
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes header;
    for (const std::uint32_t v : {width, height}) {
        for (int s = 24; s >= 0; s -= 8) header.push_back(static_cast<std::uint8_t>(v >> s));
    }
    // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace methods all 0.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", {});
    appendChunk(png, "IEND", {});
    return png;
}

TEST(BitmapPng, HugeOrDamagedPicturesGiveParseError)
{
    try {
        // The IDAT is empty, so the 20000 x 20000 claim must be refused from the header alone,
        // with a message naming the limit.
        decodeImageData(pngClaiming(20000, 20000));
        ADD_FAILURE() << "accepted";
    } catch (const DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("beyond the limit"), std::string::npos) << e.what();
    }
    EXPECT_THROW(decodeImageData(pngClaiming(4, 4)), DecodeError);  // no pixel data
    const Bytes good = test::encodePng(2, 2, Bytes(16, 0x7F));
    // Dropping 20 bytes removes the 12-byte IEND chunk and the last 8 bytes before it.
    EXPECT_THROW(decodeImageData(Bytes(good.begin(), good.end() - 20)), DecodeError);
}

// giflib output callback: UserData carries the Bytes passed to EGifOpen, and returning length
// reports every byte as written.
int appendToBytes(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A GIF89a with a screen of `screenW` x `screenH`, one image of `rows` (palette indices) at
// (left, top), colour 3 transparent, rows stored interlaced when asked.
Bytes encodeGif(int screenW, int screenH, int left, int top, const std::vector<Bytes>& rows, bool interlaced)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendToBytes, &error);
    // true selects GIF89, which the graphic control extension written below needs.
    EGifSetGifVersion(gif, true);
    const GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, screenW, screenH, 8, 0, map);
    GifFreeMapObject(map);
    // The graphic control block marks palette index 3 transparent for the image that follows it.
    GraphicsControlBlock control{};
    control.TransparentColor = 3;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    // Every row is taken to be as wide as the first.
    const int width = static_cast<int>(rows.front().size());
    const int height = static_cast<int>(rows.size());
    EGifPutImageDesc(gif, left, top, width, height, interlaced, nullptr);
    std::vector<int> order;
    if (interlaced) {
        // The four GIF interlace passes: every 8th row from 0, every 8th from 4, every 4th from 2,
        // then every 2nd from 1. Lines must be written in this order.
        for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
            for (int y = start; y < height; y += step) order.push_back(y);
        }
    } else {
        for (int y = 0; y < height; ++y) order.push_back(y);
    }
    for (const int y : order) {
        Bytes row = rows[static_cast<std::size_t>(y)];
        EGifPutLine(gif, row.data(), width);
    }
    EGifCloseFile(gif, &error);
    return out;
}

TEST(BitmapGif, InterlacedImageWithTransparencyOnItsScreen)
{
    // Nine rows, so every interlace pass has a share; row y holds colour y % 4.
    std::vector<Bytes> rows;
    // A 2-pixel-wide image placed at (1,1) on a 4 x 10 screen, so its 9 rows fill screen rows 1 to
    // 9.
    for (int y = 0; y < 9; ++y) rows.push_back(Bytes(2, static_cast<std::uint8_t>(y % 4)));
    const std::uint32_t colour[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x00000000};

    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
        const Bitmap b = decodeImageData(encodeGif(4, 10, 1, 1, rows, interlaced));
        ASSERT_EQ(b.width, 4);
        ASSERT_EQ(b.height, 10);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 4; ++x) {
                const bool inside = x >= 1 && x < 3 && y >= 1;
                // Screen row y shows image row y - 1. Pixels outside the image and rows of colour
                // 3 are both expected as transparent zero.
                const std::uint32_t want = inside ? colour[(y - 1) % 4] : 0u;
                EXPECT_EQ(b.pixels[static_cast<std::size_t>(y) * 4 + x], want) << x << "," << y;
            }
        }
    }
}

TEST(BitmapGif, HugeOrDamagedPicturesGiveParseError)
{
    const Bytes gif = encodeGif(4, 4, 0, 0, std::vector<Bytes>(4, Bytes(4, 1)), false);
    Bytes huge = gif;
    // Bytes 6 to 9 are the screen width and height, little-endian.
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;  // a 65535 x 65535 screen
    try {
        decodeImageData(huge);
        ADD_FAILURE() << "accepted";
    } catch (const DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("beyond the limit"), std::string::npos) << e.what();
    }
    // The first 30 bytes hold the header, screen descriptor and palette but end before any image.
    EXPECT_THROW(decodeImageData(Bytes(gif.begin(), gif.begin() + 30)), DecodeError);
    // A bare signature with no screen descriptor.
    EXPECT_THROW(decodeImageData(Bytes{'G', 'I', 'F', '8', '9', 'a'}), DecodeError);
}

}  // namespace
}  // namespace lumigrab::codecs
