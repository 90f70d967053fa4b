/*
 * Tests writeImageFile for BMP, PNG, GIF and JPEG by writing into a temporary folder and reading
 * the file back. BMP is parsed here, and the other formats go through decodeImageData. Source
 * pixels are premultiplied ARGB. Formats without alpha must show the picture laid over white, and
 * GIF keeps only full transparency. Further tests check that JPEG quality changes the file size
 * and that a many-coloured GIF stays close to its source. Failures must raise ImageFileError
 * naming the path and reason, leaving an existing file untouched and no temporary file behind.
 */
#include "codecs/image_file.h"

#include "codecs/bitmap.h"
#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lumigrab::codecs {
namespace {

using testing::ByteVector;
using testing::TempDir;

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kHalfBlack = 0x80000000;  // black at half opacity: grey on white
constexpr std::uint32_t kClear = 0x00000000;

// 16 x 8: red left half, blue right half, a transparent 4 x 4 square and a half-black one.
Image testImage(int width = 16, int height = 8)
{
    Image image{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = x < width / 2 ? kRed : kBlue;
            // Later assignments win, so the two squares overwrite the red and blue halves.
            if (y < 4 && x < 4) p = kClear;
            if (y >= 4 && x >= width - 4) p = kHalfBlack;
            image.pixels[std::size_t(y) * width + x] = p;
        }
    }
    return image;
}

// Lays a premultiplied pixel over white: each channel gains 255 - alpha, capped at 255. Half black
// 0x80000000 gains 127 in each channel, giving 0xFF7F7F7F.
std::uint32_t overWhite(std::uint32_t p)
{
    const std::uint32_t white = 255 - (p >> 24);
    std::uint32_t out = 0xFF000000;
    for (int shift : {16, 8, 0}) out |= std::min(255u, ((p >> shift) & 0xFF) + white) << shift;
    return out;
}

void expectNear(const std::vector<std::uint32_t>& got, const std::vector<std::uint32_t>& want, int tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        for (int shift : {24, 16, 8, 0}) {
            const int diff = static_cast<int>((got[i] >> shift) & 0xFF) - static_cast<int>((want[i] >> shift) & 0xFF);
            ASSERT_LE(std::abs(diff), tolerance) << "pixel " << i << std::hex << " got " << got[i] << " want " << want[i];
        }
    }
}

std::uint32_t le32(const ByteVector& b, std::size_t at)
{
    // The top byte is widened to 32 bits before its shift; the lower three fit in the int they are
    // promoted to.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// Pixels of a 24-bit bottom-up BMP, checking its header on the way.
std::vector<std::uint32_t> readBmp(const ByteVector& file, int width, int height)
{
    // Rows round up to a multiple of four bytes: width 13 needs 39 bytes, stored as 40.
    const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t{3};
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // Offset 2 holds the file size and offset 10 the pixel start. 54 is the 14-byte file header
    // plus the 40-byte info header. Width and height sit at 18 and 22, and bits per pixel at 28.
    EXPECT_EQ(le32(file, 2), file.size());
    EXPECT_EQ(le32(file, 10), 54u);
    EXPECT_EQ(le32(file, 14), 40u);
    EXPECT_EQ(static_cast<int>(le32(file, 18)), width);
    EXPECT_EQ(static_cast<int>(le32(file, 22)), height);
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(file.size(), 54 + stride * height);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        // A positive height means rows are stored bottom-up, so picture row y is file row height -
        // 1 - y.
        const std::size_t row = 54 + stride * std::size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &file[row + 3 * std::size_t(x)];
            // Each pixel is stored blue, green, red.
            pixels.push_back(0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0]);
        }
    }
    return pixels;
}

TEST(ImageFile, EveryFormatRoundTrips)
{
    const TempDir dir;
    // An odd width makes BMP rows need padding.
    for (const int width : {16, 13}) {
        const Image image = testImage(width, 8);
        std::vector<std::uint32_t> onWhite;
        for (const std::uint32_t p : image.pixels) onWhite.push_back(overWhite(p));
        // GIF keeps full transparency and lays partial alpha over white.
        std::vector<std::uint32_t> gif = onWhite;
        for (std::size_t i = 0; i < gif.size(); ++i) {
            if (image.pixels[i] == kClear) gif[i] = 0;
        }

        SCOPED_TRACE(width);
        writeImageFile(image, ImageFormat::Bmp, dir / "a.bmp");
        // BMP has no alpha and no loss, so it must equal the over-white pixels exactly.
        EXPECT_EQ(readBmp(testing::readFile(dir / "a.bmp"), width, 8), onWhite);

        writeImageFile(image, ImageFormat::Png, dir / "a.png");
        // PNG keeps alpha, so it is compared with the premultiplied source itself, within 1 per
        // channel.
        expectNear(decodeImageData(testing::readFile(dir / "a.png")).pixels, image.pixels, 1);

        writeImageFile(image, ImageFormat::Gif, dir / "a.gif");
        expectNear(decodeImageData(testing::readFile(dir / "a.gif")).pixels, gif, 4);

        writeImageFile(image, ImageFormat::Jpg, dir / "a.jpg", 100);
        // At quality 100, JPEG must still land within 8 of the over-white colours.
        expectNear(decodeImageData(testing::readFile(dir / "a.jpg")).pixels, onWhite, 8);
    }
}

TEST(ImageFile, JpegQualityChangesTheFile)
{
    const TempDir dir;
    Image image = testImage(64, 64);
    // Multiplying the index by a large odd constant gives noise-like colours that compress poorly.
    // The size difference between quality 10 and 95 is then plain to see.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = 0xFF000000u | (i * 2654435761u >> 8);
    writeImageFile(image, ImageFormat::Jpg, dir / "low.jpg", 10);
    writeImageFile(image, ImageFormat::Jpg, dir / "high.jpg", 95);
    EXPECT_LT(std::filesystem::file_size(dir / "low.jpg"), std::filesystem::file_size(dir / "high.jpg"));
}

TEST(ImageFile, GifOfManyColoursStaysWithinItsPalette)
{
    const TempDir dir;
    Image image{64, 64, std::vector<std::uint32_t>(64 * 64)};
    for (int y = 0; y < 64; ++y) {
        // x * 4 and y * 4 give 4096 distinct colours, more than the 256 a GIF palette holds, so
        // the writer must reduce them.
        for (int x = 0; x < 64; ++x) image.pixels[std::size_t(y) * 64 + x] = 0xFF000000u | (x * 4 << 16) | (y * 4 << 8) | 0x80;
    }
    writeImageFile(image, ImageFormat::Gif, dir / "g.gif");
    const Bitmap back = decodeImageData(testing::readFile(dir / "g.gif"));
    expectNear(back.pixels, image.pixels, 24);  // dithered gradient: close, not exact
}

std::string errorOf(const Image& image, ImageFormat format, const std::filesystem::path& path, int quality = 90)
{
    try {
        writeImageFile(image, format, path, quality);
    } catch (const ImageFileError& e) {
        return e.what();
    }
    return "no error";
}

TEST(ImageFile, FailuresNameThePathAndTheReasonAndKeepTheOldFile)
{
    const TempDir dir;
    const auto target = dir / "keep.png";
    testing::writeFile(target, ByteVector{'o', 'l', 'd'});
    const Image good = testImage();
    // 70000 does not fit the 16-bit width field of a GIF. This case fails only inside the encoder,
    // after the target file was opened.
    const Image tooWideForGif = testImage(70000, 1);

    const struct {
        const char* name;
        Image image;
        ImageFormat format;
        std::filesystem::path path;
        int quality;
        std::string says;
    } cases[] = {
        {"missing folder", good, ImageFormat::Bmp, dir / "nope" / "a.bmp", 90, "the folder '" + (dir / "nope").string() + "' does not exist"},
        {"target is a folder", good, ImageFormat::Bmp, dir.path(), 90, "it is a folder"},
        {"empty picture", Image{}, ImageFormat::Png, target, 90, "the picture is empty"},
        {"pixel count mismatch", Image{4, 4, {1, 2}}, ImageFormat::Png, target, 90, "does not match"},
        {"quality out of range", good, ImageFormat::Jpg, target, 0, "JPEG quality 0"},
        {"encoder refuses after the file was opened", tooWideForGif, ImageFormat::Gif, target, 90, "too large for a GIF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = errorOf(c.image, c.format, c.path, c.quality);
        // Every message must contain 'cannot write image' with the path, as well as the case's own
        // reason.
        EXPECT_NE(message.find("cannot write image '" + c.path.string() + "'"), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
    // After all six failures keep.png still holds "old", and the folder holds nothing else, so no
    // temporary file remains.
    EXPECT_EQ(testing::readFile(target), (ByteVector{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary file was left";
}

TEST(ImageFile, AFolderWithoutWritePermissionIsNamed)
{
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const TempDir dir;
    std::filesystem::create_directory(dir / "locked");
    // Read and search but no write, so creating a file inside must fail.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string message = errorOf(testImage(), ImageFormat::Png, dir / "locked" / "a.png");
    // Write permission is restored before the assertions so TempDir can remove the folder.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
    EXPECT_NE(message.find("no permission to write in '" + (dir / "locked").string() + "'"), std::string::npos) << message;
}

TEST(ImageFile, ReplacesAnExistingFileWhole)
{
    const TempDir dir;
    testing::writeFile(dir / "x.bmp", ByteVector(100000, 7));
    writeImageFile(testImage(), ImageFormat::Bmp, dir / "x.bmp");
    // A 54-byte header plus 8 rows of 48 bytes, already a multiple of four. None of the old 100000
    // bytes may be left at the end.
    EXPECT_EQ(std::filesystem::file_size(dir / "x.bmp"), 54u + 16 * 3 * 8);
}

}  // namespace
}  // namespace lumigrab::codecs
