/*
 * Checks decodeImageData on JPEG data built by the shared test encoders. Each way a movie can
 * store a JPEG must decode to the source picture within a small per-channel tolerance: a whole
 * stream, tables split off, a leading marker pair, or progressive scans. Further cases cover grey
 * input and a zlib alpha plane applied with premultiplication. They also cover frame sizes past
 * the decoder's limit, a progressive stream of repeated scans, and cut or garbage data, which must
 * raise DecodeError or give a bitmap whose pixel count matches its size.
 */
#include "codecs/bitmap.h"

#include "bitmap_test_images.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

namespace lumigrab::codecs {
namespace {

using test::Bytes;
using test::concat;

// An end-of-image marker followed by start-of-image. The cases put it in front of a stream or use
// it as a whole tables block, and decoding must still succeed.
const Bytes kErroneousHeader{0xFF, 0xD9, 0xFF, 0xD8};

// Each channel of every pixel within `tolerance` of the opaque picture.
void expectPixels(const Bitmap& bitmap, const test::RgbPicture& picture, int tolerance = 3)
{
    ASSERT_EQ(bitmap.width, picture.width);
    ASSERT_EQ(bitmap.height, picture.height);
    ASSERT_EQ(bitmap.pixels.size(), picture.rgb.size());
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) {
        const std::uint32_t got = bitmap.pixels[i];
        // The picture has no alpha byte, so the expected pixel is forced opaque before comparing;
        // the shift-24 pass then checks that the decoded alpha is 0xFF too.
        const std::uint32_t want = picture.rgb[i] | 0xFF000000u;
        for (int shift : {24, 16, 8, 0}) {
            const int diff = static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
            ASSERT_LE(std::abs(diff), tolerance) << "pixel " << i << " got " << std::hex << got << " want " << want;
        }
    }
}

Bytes zlib(const Bytes& data)
{
    // compressBound gives the worst-case output size. compress rewrites size with the bytes
    // actually written, and the buffer is then trimmed to that.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress(out.data(), &size, data.data(), static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

TEST(BitmapJpeg, EveryFormMoviesStoreDecodesToThePicture)
{
    // 32 x 16 makes each quadrant 16 x 8, a whole number of 8x8 blocks, so the flat colours
    // survive JPEG within the tolerance.
    const test::RgbPicture picture = test::quadrants(32, 16);
    const Bytes whole = test::encodeJpeg(picture);
    const test::SplitJpeg split = test::encodeJpegSplit(picture);
    const Bytes progressive = test::encodeJpeg(picture, test::JpegKind::Progressive);

    struct Case {
        const char* name;
        Bytes data;
        Bytes tables;
    };
    // Tables come inside the data, in the separate tables argument, or wrapped behind the
    // erroneous header. The sixth case passes a complete image with a tables argument holding no
    // tables at all.
    const Case cases[] = {
        {"plain stream", whole, {}},
        {"erroneous header in front", concat({kErroneousHeader, whole}), {}},
        {"tables stream then image stream", concat({split.tables, split.image}), {}},
        {"DefineBits with JPEGTables", split.image, split.tables},
        {"DefineBits with erroneous-header tables", split.image, concat({kErroneousHeader, split.tables})},
        {"JPEGTables holding only markers", whole, kErroneousHeader},
        {"progressive, tables between scans", concat({kErroneousHeader, progressive}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectPixels(decodeImageData(c.data, c.tables), picture);
    }
}

TEST(BitmapJpeg, GreyPictureBecomesOpaqueGrey)
{
    // The grey encoder reads only the low byte of each pixel, so 0x80 there is the grey level.
    test::RgbPicture picture{16, 8, std::vector<std::uint32_t>(16 * 8, 0x80)};
    const Bitmap bitmap = decodeImageData(test::encodeJpeg(picture, test::JpegKind::Grey));
    // A grey JPEG must come back with equal red, green and blue, so the expected picture spreads
    // 0x80 to all three channels.
    for (std::uint32_t& p : picture.rgb) p = 0x808080;
    expectPixels(bitmap, picture);
}

TEST(BitmapJpeg, AlphaPlaneIsPremultipliedAndAShortPlaneLeavesTheRestOpaque)
{
    const test::RgbPicture picture{8, 8, std::vector<std::uint32_t>(64, 0xFFFFFF)};
    const Bytes jpeg = test::encodeJpeg(picture);
    // Alpha 0x80 over white premultiplies each channel to 0x80, giving 0x80808080. Alpha 0 at
    // pixel 0 must zero the whole pixel.
    Bytes alpha(64, 0x80);
    alpha[0] = 0;

    const Bitmap full = decodeImageData(jpeg, {}, zlib(alpha));
    EXPECT_EQ(full.pixels[0], 0u);
    EXPECT_EQ(full.pixels[1], 0x80808080u);
    EXPECT_EQ(full.pixels[63], 0x80808080u);

    // Only ten alpha bytes: pixels 0 to 9 take them, and from pixel 10 on the picture stays opaque
    // white.
    const Bitmap shortPlane = decodeImageData(jpeg, {}, zlib(Bytes(alpha.begin(), alpha.begin() + 10)));
    EXPECT_EQ(shortPlane.pixels[9], 0x80808080u);
    EXPECT_EQ(shortPlane.pixels[10], 0xFFFFFFFFu);

    // A zlib header followed by bytes that do not inflate. The decoder is expected to ignore the
    // plane rather than fail, so pixels stay opaque.
    const Bitmap damaged = decodeImageData(jpeg, {}, Bytes{0x78, 0x9C, 0xFF, 0xFF});
    EXPECT_EQ(damaged.pixels[0], 0xFFFFFFFFu);
}

// Writes new height and width into the SOF0 segment of a baseline JPEG.
Bytes withFrameSize(Bytes jpeg, int width, int height)
{
    // i + 8 < size keeps the four bytes written below in range. In SOF0 the marker is followed by
    // two length bytes and the precision, then height and width big-endian at offsets 5 to 8.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no SOF0 marker";
    return jpeg;
}

TEST(BitmapJpeg, PicturesBeyondTheLimitsAreRejectedBeforeDecoding)
{
    const Bytes jpeg = test::encodeJpeg(test::quadrants(16, 16));
    // One very long side, and a square of 256,000,000 pixels. Both must be refused from the frame
    // header, with a message naming the limit.
    for (const auto& [w, h] : {std::pair{60000, 8}, std::pair{16000, 16000}}) {
        try {
            decodeImageData(withFrameSize(jpeg, w, h));
            ADD_FAILURE() << w << " x " << h << " was accepted";
        } catch (const DecodeError& e) {
            EXPECT_NE(std::string(e.what()).find("beyond the limit"), std::string::npos) << e.what();
        }
    }
}

TEST(BitmapJpeg, ProgressiveDataRepeatingAScanWithoutEndIsStopped)
{
    const Bytes jpeg = test::encodeJpeg(test::quadrants(16, 16), test::JpegKind::Progressive);
    std::size_t lastScan = 0;
    // Finds the last start-of-scan marker; that scan runs from it to just before the closing
    // end-of-image marker at end() - 2.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i;
    }
    const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(lastScan), jpeg.end() - 2);
    Bytes hostile(jpeg.begin(), jpeg.end() - 2);
    // 600 copies of the final scan pass the 500-scan cap that the expected message names; the end
    // marker is put back after them.
    for (int i = 0; i < 600; ++i) hostile.insert(hostile.end(), scan.begin(), scan.end());
    hostile.insert(hostile.end(), {0xFF, 0xD9});
    try {
        decodeImageData(hostile);
        ADD_FAILURE() << "600 repeated scans were decoded";
    } catch (const DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("more than 500 scans"), std::string::npos) << e.what();
    }
}

TEST(BitmapJpeg, DamagedDataGivesParseErrorOrAPictureOfItsSize)
{
    const Bytes jpeg = test::encodeJpeg(test::quadrants(32, 16));
    EXPECT_THROW(decodeImageData(Bytes{1, 2, 3, 4, 5}), DecodeError);
    EXPECT_THROW(decodeImageData(Bytes(jpeg.begin(), jpeg.begin() + 30)), DecodeError);
    EXPECT_THROW(decodeImageData({}), DecodeError);
    // Cut anywhere, the data either fails cleanly or decodes (libjpeg pads a cut-off scan).
    for (std::size_t cut = 0; cut < jpeg.size(); cut += 7) {
        try {
            const Bitmap b = decodeImageData(Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut)));
            // Any bitmap that does come back must hold exactly width * height pixels.
            EXPECT_EQ(b.pixels.size(), std::size_t(b.width) * b.height);
        } catch (const DecodeError&) {
        }
    }
}

}  // namespace
}  // namespace lumigrab::codecs
