/*
 * Tests ExPic on uncompressed movies built with SwfWriter. Pictures are written as JPG and BMP
 * files named from the base name, kind word, id and extension, and each written name is logged in
 * Exlog.txt with CRLF line ends. JPEG tags are checked for splicing with tables, cutting at the
 * image, and dropping alpha data. Lossless formats are checked byte by byte and by loading with Qt
 * or the fixture's JPEG decoder. A failing tag gives 0 but keeps earlier files and log lines.
 */
#include "kalvex.h"

#include "jpeg_fixture.h"
#include "test_files.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace kalvex::testing {
namespace {

// The same two-byte start-of-scan marker the splicing code searches for, used to build expected
// files.
const ByteVector startOfScan{0xFF, 0xDA};

ByteVector concat(std::initializer_list<ByteVector> parts)
{
    ByteVector all;
    for (const ByteVector& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// DefineBits and DefineBitsJPEG2 bodies are a 16-bit id followed by the JPEG data.
ByteVector withId(std::uint16_t id, const ByteVector& data) { return concat({Bytes().u16(id), data}); }

ByteVector jpeg3Body(std::uint16_t id, const ByteVector& jpeg, const ByteVector& alpha)
{
    // The 32-bit field gives the JPEG's length, so the alpha data starts right after it.
    return concat({Bytes().u16(id).u32(static_cast<std::uint32_t>(jpeg.size())), jpeg, alpha});
}

std::uint32_t u32At(const ByteVector& b, std::size_t at)
{
    // The last byte is widened before its 24-bit shift so the result never passes through a
    // negative int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t u16At(const ByteVector& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

std::vector<std::string> logLines(const std::filesystem::path& log)
{
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        // A piece without CRLF is kept with a marker, so an unterminated last line makes
        // comparisons fail visibly.
        if (end == std::string::npos) {
            lines.push_back("unterminated:" + text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

QImage loadBmp(const ByteVector& file)
{
    // The format is forced to BMP so Qt does not have to guess it from the bytes.
    return QImage::fromData(file.data(), static_cast<int>(file.size()), "BMP");
}

class ExPicTest : public ::testing::Test {
protected:
    // Writes `movie` as clip.swf and extracts its pictures into the output folder.
    int extract(SwfWriter& movie, const char* name = "clip.swf")
    {
        // end() appends the End tag before the uncompressed bytes are written.
        writeFile(in / name, movie.end().fws());
        return ExPic((in / name).c_str(), folderArg(out.path()).c_str());
    }
    std::string picture(int id, const char* extension) const { return "clip_图像" + std::to_string(id) + extension; }
    ByteVector file(const std::string& name) const { return readFile(out / name); }
    std::vector<std::string> log() const { return logLines(out / "Exlog.txt"); }

    TempDir in;
    TempDir out;
    const RgbImage image = quadrants();
};

TEST_F(ExPicTest, DefineBitsIsSplicedWithTheTablesAndDecodes)
{
    const ByteVector tables = jpegTablesOnly(image);
    const ByteVector abbreviated = jpegWithoutTables(image);
    SwfWriter movie;
    // The tables come first here, so both DefineBits tags are written at once.
    movie.tag(tags::JPEGTables, tables).tag(tags::DefineBits, withId(12, abbreviated)).tag(tags::DefineBits, withId(13, abbreviated));
    ASSERT_EQ(extract(movie, "intro.swf"), 1);

    const std::string name = "intro_\xE5\x9B\xBE\xE5\x83\x8F" "12.JPG";
    const ByteVector written = file(name);
    // Searching from the second byte matches how the extractor finds the scan.
    const auto scan = std::search(abbreviated.begin() + 1, abbreviated.end(), startOfScan.begin(), startOfScan.end());
    // The tables lose their first and last two bytes, their own start and end markers, and go in
    // front of the scan.
    const ByteVector expected = concat({ByteVector(abbreviated.begin(), scan), ByteVector(tables.begin() + 2, tables.end() - 2),
                                        ByteVector(scan, abbreviated.end())});
    EXPECT_EQ(written, expected);
    const auto decoded = decodeJpeg(written);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(looksLike(*decoded, image, 8));
    EXPECT_EQ(log(), (std::vector<std::string>{name, "intro_图像13.JPG"}));
}

TEST_F(ExPicTest, DefineBitsWaitsForTablesAndOnlyTheLastOneWaiting)
{
    const ByteVector tables = jpegTablesOnly(image);
    const ByteVector abbreviated = jpegWithoutTables(image);
    SwfWriter movie;
    // With the tables coming last, only the most recent waiting DefineBits, id 2, is written; id 1
    // is dropped.
    movie.tag(tags::DefineBits, withId(1, abbreviated)).tag(tags::DefineBits, withId(2, abbreviated)).tag(tags::JPEGTables, tables);
    ASSERT_EQ(extract(movie), 1);
    EXPECT_EQ(log(), std::vector<std::string>{picture(2, ".JPG")});
    EXPECT_TRUE(decodeJpeg(file(picture(2, ".JPG"))));

    // Without tables nothing is written at all.
    SwfWriter lonely;
    lonely.tag(tags::DefineBits, withId(1, abbreviated));
    writeFile(in / "lonely.swf", lonely.end().fws());
    // A movie whose DefineBits never gets tables returns 0. The log is rewritten empty, while the
    // picture from the earlier run stays in the folder.
    EXPECT_EQ(ExPic((in / "lonely.swf").c_str(), folderArg(out.path()).c_str()), 0);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(listing(out.path()), (std::vector<std::string>{"Exlog.txt", picture(2, ".JPG")}));
}

TEST_F(ExPicTest, EmptyTablesWriteTheWaitingPictureUnsplicedAndKeepLaterOnesWaiting)
{
    const ByteVector data{0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xC0, 1, 2, 0xFF, 0xDA, 3, 4, 0xFF, 0xD9};
    SwfWriter movie;
    // These tables are just the two markers, so the spliced tables piece is empty. Id 5, which
    // follows the tables, stays waiting and is never written.
    movie.tag(tags::DefineBits, withId(4, data)).tag(tags::JPEGTables, {0xFF, 0xD8, 0xFF, 0xD9}).tag(tags::DefineBits, withId(5, data));
    EXPECT_EQ(extract(movie), 1);
    EXPECT_EQ(file(picture(4, ".JPG")), data);  // and the FF D9 FF D8 in front opens the file
    EXPECT_EQ(log(), std::vector<std::string>{picture(4, ".JPG")});
}

TEST_F(ExPicTest, DefineBitsJPEG2StartsAtTheSecondStartOfImage)
{
    const ByteVector whole = jpegStream(image);
    const ByteVector abbreviated = jpegWithoutTables(image);
    SwfWriter movie;
    // The leading FF D9 FF D8 is the first start of image, so the cut starts at the second one,
    // the start of the whole stream.
    movie.tag(tags::DefineBitsJPEG2, withId(1, concat({{0xFF, 0xD9, 0xFF, 0xD8}, whole})))
        .tag(tags::DefineBitsJPEG2, withId(2, concat({jpegTablesOnly(image), abbreviated})))
        .tag(tags::DefineBitsJPEG2, withId(3, whole))                   // a single stream: all of it
        .tag(tags::DefineBitsJPEG2, withId(4, {0x89, 'P', 'N', 'G'}));  // no JPEG: passed over
    ASSERT_EQ(extract(movie), 1);
    EXPECT_EQ(file(picture(1, ".JPG")), whole);
    EXPECT_EQ(file(picture(2, ".JPG")), abbreviated);
    EXPECT_EQ(file(picture(3, ".JPG")), whole);
    const auto decoded = decodeJpeg(file(picture(1, ".JPG")));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(looksLike(*decoded, image, 8));
    EXPECT_EQ(log(), (std::vector<std::string>{picture(1, ".JPG"), picture(2, ".JPG"), picture(3, ".JPG")}));
}

TEST_F(ExPicTest, DefineBitsJPEG3PutsTheTablesIntoTheImageAndLeavesTheAlphaOut)
{
    const ByteVector tables = jpegTablesOnly(image);
    const ByteVector abbreviated = jpegWithoutTables(image);
    const ByteVector alpha = zlibCompress(ByteVector(256, 0x80));
    const ByteVector early{0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD8, 0xFF, 0xC0, 9, 0xFF, 0xDA, 7, 0xFF, 0xD9};
    SwfWriter movie;
    movie.tag(tags::DefineBitsJPEG3, jpeg3Body(6, concat({tables, abbreviated}), alpha))
        .tag(tags::DefineBitsJPEG3, jpeg3Body(7, early, alpha));
    ASSERT_EQ(extract(movie), 1);

    // The search starts at the first byte here, since the image part begins at its own start of
    // image.
    const auto scan = std::search(abbreviated.begin(), abbreviated.end(), startOfScan.begin(), startOfScan.end());
    const ByteVector expected = concat({ByteVector(abbreviated.begin(), scan), ByteVector(tables.begin() + 2, tables.end() - 2),
                                        ByteVector(scan, abbreviated.end())});
    const ByteVector written = file(picture(6, ".JPG"));
    EXPECT_EQ(written, expected);
    const auto decoded = decodeJpeg(written);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(looksLike(*decoded, image, 8));
    // Traced: the first start of image is at 2 and the second at 4, which becomes the image start;
    // the scan is at 9. The tables range from 2 to 4 - 2 is empty, so the file is early from byte
    // 4 on.
    EXPECT_EQ(file(picture(7, ".JPG")), ByteVector(early.begin() + 4, early.end()));
}

TEST_F(ExPicTest, DefineBitsJPEG3WhoseAlphaOffsetCutsTheScanOffFails)
{
    const ByteVector jpeg{0xFF, 0xD8, 0xFF, 0xC0, 1, 0xFF, 0xDA, 2, 0xFF, 0xD9};
    // An offset of 5 keeps only FF D8 FF C0 1 as the JPEG, which has no start of scan. An offset
    // of 11 runs past the ten bytes left in the body, and the huge offset runs far past it. Each
    // makes the run return 0 after picture 1.
    for (const auto& [name, body] : {
             std::pair{"scan-in-alpha", concat({Bytes().u16(1).u32(5), jpeg})},
             std::pair{"offset-past-body", concat({Bytes().u16(1).u32(11), jpeg})},
             std::pair{"huge-offset", concat({Bytes().u16(1).u32(0xFFFFFFF0u), jpeg})},
         }) {
        SCOPED_TRACE(name);
        SwfWriter movie;
        movie.tag(tags::DefineBitsJPEG2, withId(1, jpeg)).tag(tags::DefineBitsJPEG3, body);
        EXPECT_EQ(extract(movie), 0);
        EXPECT_EQ(log(), std::vector<std::string>{picture(1, ".JPG")});
    }
}

// A lossless bitmap tag body with its pixel data deflated.
ByteVector losslessBody(std::uint16_t id, std::uint8_t format, std::uint16_t width, std::uint16_t height,
                        std::optional<std::uint8_t> colourCount, const ByteVector& inflated)
{
    Bytes b;
    b.u16(id).u8(format).u16(width).u16(height);
    // Only colour-mapped bitmaps carry the byte giving the colour count less one.
    if (colourCount) b.u8(*colourCount);
    return concat({b, zlibCompress(inflated)});
}

TEST_F(ExPicTest, ColourMappedBitmapWithSixteenColours)
{
    // 5 pixels wide, 3 rows: each row is padded to 8 bytes.
    ByteVector inflated;
    // Sixteen entries whose red is i * 16, green is i and blue is 255 - i, so every index is
    // recognisable.
    for (int i = 0; i < 16; ++i) inflated.insert(inflated.end(), {std::uint8_t(i * 16), std::uint8_t(i), std::uint8_t(255 - i)});
    const ByteVector rows{0, 1, 2, 3, 4, 0, 0, 0, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 0, 0, 0};
    inflated.insert(inflated.end(), rows.begin(), rows.end());
    SwfWriter movie;
    // A count field of 15 means 16 colours.
    movie.tag(tags::DefineBitsLossless, losslessBody(9, 3, 5, 3, 15, inflated));
    ASSERT_EQ(extract(movie), 1);

    const ByteVector bmp = file(picture(9, ".BMP"));
    // 54 bytes of headers, 16 × 4 table bytes ending at 118, and 3 rows of 8 bytes.
    ASSERT_EQ(bmp.size(), 118u + 24u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(u32At(bmp, 2), 142u);
    // The reserved field stays zero.
    EXPECT_EQ(u32At(bmp, 6), 0u);
    EXPECT_EQ(u32At(bmp, 10), 118u);
    EXPECT_EQ(u32At(bmp, 14), 40u);
    EXPECT_EQ(u32At(bmp, 18), 5u);
    EXPECT_EQ(u32At(bmp, 22), 3u);
    EXPECT_EQ(u16At(bmp, 26), 1);
    EXPECT_EQ(u16At(bmp, 28), 8);
    for (std::size_t at = 30; at < 46; at += 4) EXPECT_EQ(u32At(bmp, at), 0u) << at;
    EXPECT_EQ(u32At(bmp, 46), 16u);  // colours used: the table is shorter than 256 entries
    EXPECT_EQ(u32At(bmp, 50), 0u);
    // Entry 15 has red 240, green 15 and blue 240, written as blue, green, red, then a zero byte.
    EXPECT_EQ(ByteVector(bmp.begin() + 54 + 4 * 15, bmp.begin() + 54 + 4 * 16), (ByteVector{255 - 15, 15, 240, 0}));
    // The last row of the picture comes first.
    EXPECT_EQ(ByteVector(bmp.begin() + 118, bmp.begin() + 126), ByteVector(rows.begin() + 16, rows.end()));
    EXPECT_EQ(ByteVector(bmp.end() - 8, bmp.end()), ByteVector(rows.begin(), rows.begin() + 8));

    const QImage loaded = loadBmp(bmp);
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(loaded.size(), QSize(5, 3));
    // Index 0 has red 0, green 0 and blue 255.
    EXPECT_EQ(loaded.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(loaded.pixel(4, 2), qRgb(14 * 16, 14, 255 - 14));
}

TEST_F(ExPicTest, ColourMappedBitmapWithAlphaKeepsAlphaInTheColourTable)
{
    // A count field of 1 means 2 colours of four bytes each, red, green, blue and alpha, then
    // three indices padded to a row of 4 bytes.
    const ByteVector inflated{10, 20, 30, 40, 50, 60, 70, 80, 0, 1, 1, 0};
    SwfWriter movie;
    movie.tag(tags::DefineBitsLossless2, losslessBody(3, 3, 3, 1, 1, inflated));
    ASSERT_EQ(extract(movie), 1);
    const ByteVector bmp = file(picture(3, ".BMP"));
    // Each entry is reordered to blue, green, red, and the fourth byte keeps the alpha.
    EXPECT_EQ(ByteVector(bmp.begin() + 54, bmp.end()), (ByteVector{30, 20, 10, 40, 70, 60, 50, 80, 0, 1, 1, 0}));
}

TEST_F(ExPicTest, BitmapsOfEveryFormatLoadAsTheRightPicture)
{
    // 3 × 2 pixels of known colours, rows top to bottom.
    const QRgb colours[2][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                                {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 255, 0)}};
    // Colour-mapped with a full table of 256 entries: readers take a colours-used field of 0
    // for 256 entries and would read past a shorter table.
    ByteVector mapped(256 * 3);
    ByteVector indices;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Indices 40 to 45 point into a table that is otherwise zero, so a wrong index shows
            // up as black.
            const auto index = static_cast<std::uint8_t>(40 + y * 3 + x);
            const QRgb c = colours[y][x];
            mapped[index * 3u] = static_cast<std::uint8_t>(qRed(c));
            mapped[index * 3u + 1] = static_cast<std::uint8_t>(qGreen(c));
            mapped[index * 3u + 2] = static_cast<std::uint8_t>(qBlue(c));
            indices.push_back(index);
        }
        indices.push_back(0);  // rows of a multiple of 4 bytes
    }
    mapped.insert(mapped.end(), indices.begin(), indices.end());
    ByteVector pix15;
    ByteVector argb;
    for (const auto& row : colours) {
        for (const QRgb c : row) {
            // Red sits at bit 10, green at 5 and blue at 0, five bits each, stored high byte first
            // as the tags hold them.
            const unsigned v = ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3);
            pix15.insert(pix15.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
            argb.insert(argb.end(), {0xFF, std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))});
        }
        pix15.insert(pix15.end(), {0, 0});  // rows of an even number of pixels
    }
    SwfWriter movie;
    // A count field of 255 makes 256 entries, a full table.
    movie.tag(tags::DefineBitsLossless, losslessBody(3, 3, 3, 2, 255, mapped))
        .tag(tags::DefineBitsLossless, losslessBody(4, 4, 3, 2, std::nullopt, pix15))
        .tag(tags::DefineBitsLossless2, losslessBody(5, 5, 3, 2, std::nullopt, argb));
    ASSERT_EQ(extract(movie), 1);

    // Rows are 3 one-byte indices padded to 4, 3 pixels padded to 4 at two bytes each for 8, or 3
    // × 4 = 12 bytes; a full table of 256 entries takes 1024 bytes.
    for (const auto& [id, bits, table, rowBytes] : {std::tuple{3, 8, 1024u, 4u}, std::tuple{4, 16, 0u, 8u}, std::tuple{5, 32, 0u, 12u}}) {
        SCOPED_TRACE(id);
        const ByteVector bmp = file(picture(id, ".BMP"));
        EXPECT_EQ(u16At(bmp, 28), bits);
        EXPECT_EQ(u32At(bmp, 10), 54u + table);
        EXPECT_EQ(bmp.size(), 54u + table + 2 * rowBytes);
        const QImage loaded = loadBmp(bmp);
        ASSERT_FALSE(loaded.isNull());
        ASSERT_EQ(loaded.size(), QSize(3, 2));
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                // 15-bit pixels come back with 5 bits a channel.
                const QRgb p = loaded.pixel(x, y);
                const QRgb c = colours[y][x];
                // 15-bit pixels are compared on their top five bits only.
                const int shift = id == 4 ? 3 : 0;
                EXPECT_EQ(qRed(p) >> shift, qRed(c) >> shift) << x << "," << y;
                EXPECT_EQ(qGreen(p) >> shift, qGreen(c) >> shift) << x << "," << y;
                EXPECT_EQ(qBlue(p) >> shift, qBlue(c) >> shift) << x << "," << y;
            }
        }
    }
}

TEST_F(ExPicTest, OpenBitmapCasesWriteWhatTheTagHolds)
{
    SwfWriter movie;
    // Id 1 has height 0, so its BMP is only the 54 header bytes. Id 2's format 7 is skipped
    // without a file. Id 3 is 2 × 2 at 32 bits, needing 16 bytes but inflating to just 4.
    movie.tag(tags::DefineBitsLossless, losslessBody(1, 5, 4, 0, std::nullopt, {}))         // height 0: no rows
        .tag(tags::DefineBitsLossless, losslessBody(2, 7, 4, 4, std::nullopt, {1, 2, 3}))  // unknown format: passed over
        .tag(tags::DefineBitsLossless, concat({Bytes().u16(3).u8(5).u16(2).u16(2), zlibCompress(ByteVector{1, 2, 3, 4})}));
    ASSERT_EQ(extract(movie), 1);
    EXPECT_EQ(file(picture(1, ".BMP")).size(), 54u);
    // A stream that ends early leaves zero pixels behind it.
    const ByteVector short3 = file(picture(3, ".BMP"));
    ASSERT_EQ(short3.size(), 54u + 16u);
    // Traced: the top row is 1 2 3 4 followed by zeros, and its first pixel swaps to 4 3 2 1. The
    // all-zero bottom row comes first in the file.
    EXPECT_EQ(ByteVector(short3.begin() + 54, short3.end()), (ByteVector{0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0}));
    EXPECT_EQ(log(), (std::vector<std::string>{picture(1, ".BMP"), picture(3, ".BMP")}));
}

TEST_F(ExPicTest, SameIdTwiceReplacesTheFileAndLogsTwice)
{
    SwfWriter movie;
    movie.tag(tags::DefineBitsJPEG2, withId(8, {0xFF, 0xD8, 1}))
        .tag(tags::DefineBitsJPEG2, withId(8, {0xFF, 0xD8, 2}));
    ASSERT_EQ(extract(movie), 1);
    // The second tag with id 8 overwrites the first file, yet each write gets its own log line.
    EXPECT_EQ(file(picture(8, ".JPG")), (ByteVector{0xFF, 0xD8, 2}));
    EXPECT_EQ(log(), (std::vector<std::string>{picture(8, ".JPG"), picture(8, ".JPG")}));
}

TEST_F(ExPicTest, AFailureKeepsEarlierPicturesAndGives0)
{
    // 60000 × 60000 pixels at 4 bytes each is far more than 64 deflated zero bytes can inflate to.
    const ByteVector huge = concat({Bytes().u16(3).u8(5).u16(60000).u16(60000), zlibCompress(ByteVector(64, 0))});
    const auto tag = [](std::uint16_t code, const ByteVector& body) {
        return concat({tagHeader(code, static_cast<std::uint32_t>(body.size())), body});
    };
    const ByteVector end = tagHeader(tags::End, 0);
    // Each tail follows two good pictures and must make ExPic fail. Cases include bodies shorter
    // than their fixed fields, a JPEG3 offset past its body, an absurd bitmap size, damaged zlib
    // data, a tag running past the file, no End tag, and a long length of 2^31.
    const std::vector<std::pair<std::string, ByteVector>> failures{
        {"JPEGTables of 3 bytes", concat({tag(tags::JPEGTables, {0xFF, 0xD8, 0xFF}), end})},
        {"DefineBits of 1 byte", concat({tag(tags::DefineBits, {1}), end})},
        {"DefineBitsJPEG2 of 1 byte", concat({tag(tags::DefineBitsJPEG2, {1}), end})},
        {"DefineBitsJPEG3 of 5 bytes", concat({tag(tags::DefineBitsJPEG3, {1, 0, 0, 0, 0}), end})},
        {"lossless of 6 bytes", concat({tag(tags::DefineBitsLossless, Bytes().u16(3).u8(5).u16(1).u8(1)), end})},
        {"format 3 of 7 bytes", concat({tag(tags::DefineBitsLossless2, Bytes().u16(3).u8(3).u16(1).u16(1)), end})},
        {"absurd size", concat({tag(tags::DefineBitsLossless, huge), end})},
        {"damaged zlib", concat({tag(tags::DefineBitsLossless, Bytes().u16(3).u8(5).u16(1).u16(1).raw({0x78, 0x9C, 0x07, 0})), end})},
        {"tag past the end", tagHeader(tags::SetBackgroundColor, 40)},
        {"no End tag", ByteVector{}},
        {"long length of 2^31", concat({tagHeader(tags::SetBackgroundColor, 0x80000000u, true), ByteVector(16), end})},
    };
    for (const auto& [name, third] : failures) {
        SCOPED_TRACE(name);
        SwfWriter movie;
        movie.tag(tags::DefineBitsJPEG2, withId(1, {0xFF, 0xD8, 1})).tag(tags::DefineBitsJPEG2, withId(2, {0xFF, 0xD8, 2}));
        writeFile(in / "clip.swf", concat({movie.fws(), third}));
        EXPECT_EQ(ExPic((in / "clip.swf").c_str(), folderArg(out.path()).c_str()), 0);
        // Both pictures written before the failure stay logged.
        EXPECT_EQ(log(), (std::vector<std::string>{picture(1, ".JPG"), picture(2, ".JPG")}));
    }
}

}  // namespace
}  // namespace kalvex::testing
