/*
 * Tests the pictures command with --png. PNG copies are made for JPEGs that carry an alpha plane
 * and for lossless bitmaps, but not for opaque JPEGs. The fixture makes an out folder and a tiny
 * JPEG with the codecs' own writer. Tests build movies holding JPEG and lossless bitmap tags, run
 * the CLI, then decode the PNGs to check alpha and pixel values. They also check the error
 * reported for a damaged bitmap.
 */
#include "cli_runner.h"

#include "codecs/image_file.h"
#include "codecs/bitmap.h"
#include "swf_writer.h"

#include <gtest/gtest.h>

namespace lumigrab::cli {
namespace {

using testing::ByteVector;
using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;

// Alpha is the top byte of a 0xAARRGGBB pixel word.
std::uint32_t alphaOf(std::uint32_t argb) { return argb >> 24; }

class PngPicturesTest : public ::testing::Test {
protected:
    PngPicturesTest() { std::filesystem::create_directory(dir_ / "out"); }

    // A 2 x 2 JPEG of the renderer's own making.
    ByteVector jpeg() const
    {
        // Four opaque mid-grey pixels; writing the file and reading it back gives real JPEG bytes
        // without a stored fixture.
        const codecs::Image grey{2, 2, std::vector<std::uint32_t>(4, 0xFF808080u)};
        codecs::writeImageFile(grey, codecs::ImageFormat::Jpg, dir_ / "grey.jpg");
        return testing::readFile(dir_ / "grey.jpg");
    }

    codecs::Bitmap png(const std::string& name) const
    {
        // Decodes a PNG that the CLI wrote into the out folder.
        return codecs::decodeImageData(testing::readFile(dir_ / "out" / name));
    }

    testing::TempDir dir_;
};

TEST_F(PngPicturesTest, AlphaPlanesAndLosslessBitmapsBecomeTransparentPngs)
{
    const ByteVector picture = jpeg();
    // One alpha byte per pixel of the 2 × 2 JPEG, zlib-compressed: 0, 255, 128, 255.
    const ByteVector alpha = testing::zlibCompress(ByteVector{0, 255, 128, 255});
    // Premultiplied ARGB, one pixel transparent.
    const ByteVector argb{0, 0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 128};
    SwfWriter m;
    // Tag ids are 4, 9 and 5. The JPEG3 body is the id, the JPEG length, the JPEG, then the alpha
    // plane. The Lossless2 body is the id, format 5, width 2, height 2, then the compressed
    // pixels.
    m.tag(tags::DefineBitsJPEG3, Bytes().u16(4).u32(static_cast<std::uint32_t>(picture.size())).raw(picture).raw(alpha))
        .tag(tags::DefineBitsLossless2, Bytes().u16(9).u8(5).u16(2).u16(2).raw(testing::zlibCompress(argb)))
        .tag(tags::DefineBitsJPEG2, Bytes().u16(5).raw(picture))
        .showFrame()
        .end();
    testing::writeFile(dir_ / "clip.swf", m.fws());

    const std::string out = (dir_ / "out").string();
    const auto run = runCliWith({"pictures", "--png", (dir_ / "clip.swf").string(), out});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    // The library's own files (two JPGs and one BMP) are listed alongside the two PNG copies, and
    // each must appear on stdout as a full-path line.
    for (const char* name : {"clip_图像4.JPG", "clip_图像5.JPG", "clip_图像9.BMP", "clip_图像4.png", "clip_图像9.png"}) {
        EXPECT_NE(run.out.find(out + "/" + name + "\n"), std::string::npos) << name << " in " << run.out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out/clip_图像5.png")) << "an opaque JPEG needs no PNG";

    const codecs::Bitmap withAlpha = png("clip_图像4.png");
    ASSERT_EQ(withAlpha.pixels.size(), 4u);
    // The alpha plane values reach the PNG; 128 may come back off by one.
    EXPECT_EQ(alphaOf(withAlpha.pixels[0]), 0u);
    EXPECT_EQ(alphaOf(withAlpha.pixels[1]), 255u);
    EXPECT_NEAR(alphaOf(withAlpha.pixels[2]), 128u, 1);

    const codecs::Bitmap lossless = png("clip_图像9.png");
    ASSERT_EQ(lossless.pixels.size(), 4u);
    // The all-zero transparent pixel stays zero, and the opaque red one becomes 0xFFFF0000.
    EXPECT_EQ(lossless.pixels[0], 0u);
    EXPECT_EQ(lossless.pixels[1], 0xFFFF0000u);
    EXPECT_EQ(lossless.pixels[3], 0x80000080u);
}

TEST_F(PngPicturesTest, ADamagedPictureIsNamedAndFailsTheRun)
{
    SwfWriter m;
    // Three arbitrary bytes stand where the compressed pixels belong.
    m.tag(tags::DefineBitsLossless2, Bytes().u16(3).u8(5).u16(2).u16(2).raw({1, 2, 3})).showFrame().end();
    testing::writeFile(dir_ / "clip.swf", m.fws());
    const auto run = runCliWith({"pictures", "--png", (dir_ / "clip.swf").string(), (dir_ / "out").string()});
    EXPECT_EQ(run.status, kExitFailed);
    // The failure names the PNG that wasn't made, and the run as a whole exits with failure.
    EXPECT_NE(run.err.find("clip_图像3.png not converted: "), std::string::npos) << run.err;
}

TEST_F(PngPicturesTest, LosslessBitmapsWithoutAlphaAreOpaque)
{
    // 32-bit pixels of DefineBitsLossless: the first byte of each is padding, not alpha.
    const ByteVector xrgb{0, 255, 0, 0, 0, 0, 255, 0};
    SwfWriter m;
    // Format 5, width 2, height 1: two 4-byte pixels, red then green.
    m.tag(tags::DefineBitsLossless, Bytes().u16(2).u8(5).u16(2).u16(1).raw(testing::zlibCompress(xrgb)))
        .showFrame()
        .end();
    testing::writeFile(dir_ / "clip.swf", m.fws());
    const auto run = runCliWith({"pictures", "--png", (dir_ / "clip.swf").string(), (dir_ / "out").string()});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    // Alpha is set to 255, so red becomes 0xFFFF0000 and green 0xFF00FF00.
    EXPECT_EQ(png("clip_图像2.png").pixels, (std::vector<std::uint32_t>{0xFFFF0000u, 0xFF00FF00u}));
}

TEST_F(PngPicturesTest, PicturesOnlyTheCopiesHoldCountAsWritten)
{
    // The library writes no file for DefineBitsJPEG4; its PNG copy is the run's picture.
    const ByteVector picture = jpeg();
    const ByteVector alpha = testing::zlibCompress(ByteVector{0, 255, 128, 255});
    SwfWriter m;
    // The body is id 6, the JPEG length, a 16-bit zero field, the JPEG, then the alpha plane.
    m.tag(tags::DefineBitsJPEG4,
          Bytes().u16(6).u32(static_cast<std::uint32_t>(picture.size())).u16(0).raw(picture).raw(alpha))
        .showFrame()
        .end();
    testing::writeFile(dir_ / "clip.swf", m.fws());
    const std::string out = (dir_ / "out").string();
    const auto run = runCliWith({"pictures", "--png", (dir_ / "clip.swf").string(), out});
    EXPECT_EQ(run.status, kExitOk) << run.err;
    // Only the PNG is printed and stderr stays empty; the run counts as a success even though the
    // library wrote no file of its own.
    EXPECT_EQ(run.out, out + "/clip_图像6.png\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(png("clip_图像6.png").width, 2);
}

}  // namespace
}  // namespace lumigrab::cli
