/*
 * Runs contact-sheet end to end on two good movies and one unreadable file, then reads pixels back
 * from the PNG. The pixels show the cell layout, the thumbnails, the placeholder for the failure
 * and the name drawn under a thumbnail. The file also checks usage errors and calls
 * shortenInMiddle directly.
 */
#include "cli_runner.h"
#include "sheet_label.h"

#include "codecs/bitmap.h"
#include "swf_writer.h"

#include <gtest/gtest.h>

namespace lumigrab::cli {
namespace {

using testing::ByteVector;
using testing::Bytes;
using testing::SwfWriter;

// 1600 × 1200 twips is an 80 × 60 pixel stage whose only content is a blue background, so the
// thumbnail is solid blue.
ByteVector blueMovie()
{
    SwfWriter m;
    m.frameSize(0, 1600, 0, 1200).tag(testing::tags::SetBackgroundColor, Bytes().rgb(0, 0, 255)).showFrame().end();
    return m.fws();
}

TEST(ContactSheet, ThumbnailsInAGridWithNamesAndAPlaceholderForAFailure)
{
    const testing::TempDir dir;
    testing::writeFile(dir / "a.swf", blueMovie());
    testing::writeFile(dir / "b.swf", blueMovie());
    // Two bytes cannot be a movie, so c fails. The run ends with kExitFailed but still writes the
    // sheet and prints its path.
    testing::writeFile(dir / "c.swf", ByteVector{'n', 'o'});
    const std::string sheet = (dir / "sheet.png").string();
    const auto run = runCliWith({"contact-sheet", (dir / "a.swf").string(), (dir / "b.swf").string(),
                                 (dir / "c.swf").string(), "-o", sheet, "--columns", "2", "--thumb", "40x30"});
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_EQ(run.out, sheet + "\n");
    EXPECT_NE(run.err.find((dir / "c.swf").string() + ": "), std::string::npos) << run.err;

    // Cells of 40 + 2 x 8 by 30 + 20 (the name) + 2 x 8 pixels.
    const codecs::Bitmap image = codecs::decodeImageData(testing::readFile(sheet));
    // Two columns of 56-pixel cells give 112 pixels of width. The third movie wraps to a second
    // row, so two rows of 66 give 132.
    ASSERT_EQ(image.width, 112);
    ASSERT_EQ(image.height, 132);
    const auto at = [&](int x, int y) { return image.pixels[static_cast<std::size_t>(y * image.width + x)]; };
    // The first thumbnail starts at (8, 8), so (28, 23) lies inside the 40 × 30 picture. b's cell
    // begins 56 pixels to the right.
    EXPECT_EQ(at(28, 23), 0xFF0000FFu);       // a's thumbnail
    EXPECT_EQ(at(56 + 28, 23), 0xFF0000FFu);  // b's
    // c is the third movie, so it lands in the first column of the second row, which starts at y =
    // 66.
    EXPECT_EQ(at(10, 66 + 10), 0xFFD9D9D9u);  // c's placeholder

    // Counts pixels whose low byte is under 128 in the name strip under a's thumbnail, from y 38
    // up to the next row.
    int dark = 0;
    for (int y = 38; y < 66; ++y) {
        for (int x = 8; x < 48; ++x) dark += (at(x, y) & 0xFFu) < 128;
    }
    EXPECT_GT(dark, 5) << "the name is drawn under the thumbnail";
}

TEST(ContactSheet, UsageErrors)
{
    // Each of these lacks -o, names an output with a .tiff extension, gives --thumb without a
    // height, or asks for zero columns.
    EXPECT_EQ(runCliWith({"contact-sheet", "a.swf"}).status, kExitUsage);
    EXPECT_EQ(runCliWith({"contact-sheet", "a.swf", "-o", "x.tiff"}).status, kExitUsage);
    EXPECT_EQ(runCliWith({"contact-sheet", "a.swf", "-o", "x.png", "--thumb", "40"}).status, kExitUsage);
    EXPECT_EQ(runCliWith({"contact-sheet", "a.swf", "-o", "x.png", "--columns", "0"}).status, kExitUsage);
}

TEST(ContactSheet, LongNamesAreShortenedInTheMiddle)
{
    // With every character one unit wide, widths equal character counts.
    const auto unit = [](char32_t) { return 1.0; };
    // Ten units of room: the ellipsis, four of the end and five of the start.
    EXPECT_EQ(shortenInMiddle(U"intro part one v1.3.swf", 10, unit), U"intro….swf");
    EXPECT_EQ(shortenInMiddle(U"intro.swf", 10, unit), U"intro.swf");
    // Eight units leave room 7. The end takes 3 characters, swf, and the start takes 7 - 3 = 4.
    EXPECT_EQ(shortenInMiddle(U"片头动画第一部分.swf", 8, unit), U"片头动画…swf");
    // Wide characters count by their width, not their number.
    const auto wide = [](char32_t c) { return c > 0x2000 && c != U'…' ? 2.0 : 1.0; };
    // Room is 10. The end may use 5 and takes .swf at 4 units, because the next wide character
    // would make 6. The start then gets 6 units, which is three wide characters.
    EXPECT_EQ(shortenInMiddle(U"片头动画第一部分.swf", 11, wide), U"片头动….swf");
    // A width of 0.5 leaves negative room, so only the ellipsis remains.
    EXPECT_EQ(shortenInMiddle(U"abc", 0.5, unit), U"…");
}

}  // namespace
}  // namespace lumigrab::cli
