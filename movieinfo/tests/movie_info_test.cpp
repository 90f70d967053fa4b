/*
 * Tests readMovieInfo end to end on movies built by SwfWriter and written to a temporary folder,
 * mostly through inflateInMemory so no file changes. The cases cover the memo lines of plain, ZLIB
 * and LZMA movies, frame sizes taken from hand-built rectangles, each kind of stop with the lines
 * left before it, and the language helpers' translations and exact frame rate texts.
 */
#include "movieinfo/movie_info.h"

#include "movieinfo/memo_language.h"

#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace lumigrab::movieinfo {
namespace {

using testing::BitWriter;
using testing::ByteVector;
using testing::SwfWriter;
using testing::TempDir;
using testing::writeFile;

using Lines = std::vector<std::string>;

// The reader's stop texts, repeated here so the tests compare against fixed strings.
constexpr const char* kBadHeader = "Flash文件头已损坏或者不是Flash文件！";
constexpr const char* kBadLength = "Flash文件不完整或者已损坏！";
constexpr const char* kConversionFailed =
    "Flash文件解压出现异常，请确定文件是否具有只读属性！也可能文件已损坏！";

// A RECT record with the given field width, whatever the values need.
ByteVector rect(unsigned n, std::int32_t xmin, std::int32_t xmax, std::int32_t ymin, std::int32_t ymax)
{
    // A RECT is a 5-bit width n followed by four signed n-bit values, so n = 31 takes 5 + 124 =
    // 129 bits, or 17 bytes.
    BitWriter w;
    w.ub(5, n).sb(n, xmin).sb(n, xmax).sb(n, ymin).sb(n, ymax);
    return w.bytes();
}

SwfWriter movie()
{
    SwfWriter m;
    // 11000 × 8000 twips gives the 550 × 400 pixels the expected lines show, at 24 frames per
    // second with three frames.
    m.version(8).frameSize(0, 11000, 0, 8000).frameRate(24.0).frameCount(3);
    m.showFrame().showFrame().showFrame().end();
    return m;
}

class MovieInfoTest : public ::testing::Test {
protected:
    std::filesystem::path put(const ByteVector& bytes, const std::string& name = "clip.swf")
    {
        const auto path = dir_ / name;
        writeFile(path, bytes);
        return path;
    }

    // The memo-based reads all use the in-memory decompressor, so the file on disk is left as
    // written.
    MovieInfoResult read(const ByteVector& bytes) { return readMovieInfo(put(bytes), inflateInMemory()); }

    TempDir dir_;
};

TEST(FrameRateText, ExactDecimalsWithoutTrailingZeros)
{
    const struct {
        std::uint8_t integer, fraction;
        const char* text;
    } cases[] = {{24, 0, "24.0"}, {12, 128, "12.5"}, {12, 64, "12.25"}, {29, 248, "29.96875"},
                 {12, 0, "12.0"}, {0, 1, "0.00390625"}, {255, 255, "255.99609375"}};
    for (const auto& c : cases) EXPECT_EQ(frameRateText(c.integer, c.fraction), c.text);
}

TEST_F(MovieInfoTest, UncompressedMovieGivesFiveLines)
{
    const ByteVector bytes = movie().fws();
    const auto r = read(bytes);
    ASSERT_TRUE(r.goAhead()) << r.message;
    EXPECT_EQ(r.stop, StopKind::None);
    EXPECT_EQ(r.display(), StopDisplay::None);
    // Five lines for an uncompressed movie: version, size, count, width × height and rate.
    EXPECT_EQ(r.memoLines, (Lines{"版本：SWF 8", "大小：" + std::to_string(bytes.size()) + " Byte", "帧数：3 帧",
                                  "宽×高：550×400 像素", "帧速率：24.0 帧/秒"}));
    EXPECT_EQ(r.facts.signature, "FWS");
    EXPECT_EQ(r.facts.width, 550);
    EXPECT_EQ(r.facts.frameRate, 24.0);
    // uncompressedSize is set only on the compressed branch.
    EXPECT_FALSE(r.facts.uncompressedSize);
}

TEST_F(MovieInfoTest, CompressedMovieGivesSixLinesAndStaysCompressed)
{
    SwfWriter m = movie();
    // 29.96875 is 29 + 248/256, so the fraction byte holds it exactly.
    m.frameRate(29.96875);
    const ByteVector cws = m.cws();
    const auto path = put(cws);
    const auto r = readMovieInfo(path, inflateInMemory());
    ASSERT_TRUE(r.goAhead()) << r.message;
    const auto full = std::to_string(m.fws().size());
    EXPECT_EQ(r.memoLines,
              (Lines{"版本：SWF 8 ZLIB 压缩格式", "压缩后大小：" + std::to_string(cws.size()) + " Byte",
                     "未压缩大小：" + full + " Byte", "帧数：3 帧", "宽×高：550×400 像素", "帧速率：29.96875 帧/秒"}));
    // inflatedSize is the full uncompressed size, the 8 header bytes included.
    EXPECT_EQ(r.facts.inflatedSize, m.fws().size());
    // inflateInMemory must not have rewritten the CWS file.
    EXPECT_EQ(testing::readFile(path), cws);
}

TEST_F(MovieInfoTest, LzmaMovieGivesSixLinesInMemoryAndIsNeverRewritten)
{
    SwfWriter m = movie();
    m.frameRate(12.5);
    const ByteVector zws = m.zws();
    const auto path = put(zws);
    // Even the reader that rewrites ZLIB movies in place leaves an LZMA movie alone.
    const auto r = readMovieInfo(path, changeFormInPlace());
    ASSERT_TRUE(r.goAhead()) << r.message;
    EXPECT_EQ(r.memoLines,
              (Lines{"版本：SWF 8 LZMA 压缩格式", "压缩后大小：" + std::to_string(zws.size()) + " Byte",
                     "未压缩大小：" + std::to_string(m.fws().size()) + " Byte", "帧数：3 帧",
                     "宽×高：550×400 像素", "帧速率：12.5 帧/秒"}));
    EXPECT_EQ(testing::readFile(path), zws);
}

TEST_F(MovieInfoTest, LzmaMovieThatEndsOrBreaksEarlyFailsTheConversion)
{
    const ByteVector zws = movie().zws();
    // Twenty bytes leave the LZMA stream ending long before the body the length field asks for.
    ByteVector cut(zws.begin(), zws.begin() + 20);
    ByteVector lying = zws;
    // Byte 7 is the top byte of the little-endian length field.
    lying[7] = 0x7f;  // a length field far beyond what the body holds
    // Twelve bytes hold little past the 8-byte header.
    ByteVector shortHeader(zws.begin(), zws.begin() + 12);
    for (const ByteVector& bytes : {cut, lying, shortHeader}) {
        const auto r = read(bytes);
        EXPECT_EQ(r.stop, StopKind::ConversionFailed);
        EXPECT_EQ(r.message, std::string("clip.swf") + kConversionFailed);
        // Version and compressed size only: an LZMA failure stops at the same point as a ZLIB one.
        EXPECT_EQ(r.memoLines.size(), 2u);
    }
}

TEST(MemoLanguage, ChineseForChineseAndPlainLocalesEnglishForOthers)
{
    // The codeset and modifier are cut off before the name is judged, and an empty name counts as
    // Chinese.
    for (const char* name : {"", "C", "POSIX", "C.UTF-8", "zh", "zh_CN.UTF-8", "zh_TW.Big5", "zh_HK@stroke"})
        EXPECT_EQ(languageOfLocale(name), Language::Chinese) << name;
    // "Czech" begins with C but is not the C locale.
    for (const char* name : {"en_US.UTF-8", "en", "de_DE@euro", "zu_ZA", "Czech"})
        EXPECT_EQ(languageOfLocale(name), Language::English) << name;
}

TEST(MemoLanguage, EveryPieceOfTheReadersTextsHasItsEnglish)
{
    const std::pair<std::string, std::string> lines[] = {
        {"版本：SWF 8 ZLIB 压缩格式", "Version: SWF 8 ZLIB compressed"},
        {"版本：SWF 8 LZMA 压缩格式", "Version: SWF 8 LZMA compressed"},
        {"压缩后大小：120 Byte", "Compressed size: 120 bytes"},
        {"未压缩大小：300 Byte", "Uncompressed size: 300 bytes"},
        {"大小：300 Byte", "Size: 300 bytes"},
        {"帧数：3 帧", "Frames: 3"},
        {"宽×高：550×400 像素", "Width × height: 550×400 pixels"},
        {"帧速率：29.96875 帧/秒", "Frame rate: 29.96875 frames/s"},
    };
    for (const auto& [chinese, english] : lines) {
        // Pieces are replaced in place, so the numbers and the × between them pass through
        // unchanged.
        EXPECT_EQ(localizedLine(chinese, Language::English), english);
        EXPECT_EQ(localizedLine(chinese, Language::Chinese), chinese);
    }
    // The movie's name in front of a message is never translated, whatever it holds.
    const std::pair<std::string, std::string> messages[] = {
        {kBadHeader, "The Flash file's header is damaged, or this is no Flash file!"},
        {kBadLength, "The Flash file is incomplete or damaged!"},
        {std::string("帧 大小：.swf") + kConversionFailed,
         "帧 大小：.swf: the Flash file could not be decompressed. Check that it is not read-only; it may also "
         "be damaged!"},
        {"Stream read error", "Stream read error"},
    };
    // A text that ends in none of the known messages, such as Stream read error, comes back
    // unchanged in both languages.
    for (const auto& [chinese, english] : messages) {
        EXPECT_EQ(localizedMessage(chinese, Language::English), english);
        EXPECT_EQ(localizedMessage(chinese, Language::Chinese), chinese);
    }
}

TEST_F(MovieInfoTest, FrameSizeFromRectangles)
{
    const struct {
        const char* what;
        ByteVector rect;
        std::int64_t width, height;
    } cases[] = {
        {"n = 0", rect(0, 0, 0, 0, 0), 0, 0},
        {"n = 15", rect(15, 0, 800, 0, 600), 40, 30},
        {"all n bits count", rect(15, 4096, 8192, 0, 600), 409 - 204, 30},
        {"each edge divided first", rect(12, 30, 830, 19, 39), 40, 1},
        {"n = 31", rect(31, 0, 0x3fffffff, -0x40000000, 0x3fffffff), 53687091, 107374182},
        {"signed edges", rect(15, -200, 800, -600, -20), 50, 29},
        {"negative edge truncates towards zero", rect(12, -30, 830, 0, 0), 42, 0},
    };
    // Each case expects width = maxX/20 − minX/20 with truncating division; n = 31 gives
    // 1073741823/20 = 53687091 and −1073741824/20 = −53687091, so the height is 107374182.
    for (const auto& c : cases) {
        SwfWriter m = movie();
        // Puts the hand-built RECT bytes in as the frame size.
        m.rawFrameSize(c.rect);
        const auto r = read(m.fws());
        ASSERT_TRUE(r.goAhead()) << c.what << ": " << r.message;
        EXPECT_EQ(r.facts.width, c.width) << c.what;
        EXPECT_EQ(r.facts.height, c.height) << c.what;
        // memoLines[3] is the width × height line.
        EXPECT_EQ(r.memoLines.at(3), "宽×高：" + std::to_string(c.width) + "×" + std::to_string(c.height) + " 像素")
            << c.what;
    }
}

TEST_F(MovieInfoTest, MaximumBelowMinimumIsAnIntegerOverflowAfterTheCountLine)
{
    // A maximum x below its minimum, then a maximum y below its minimum.
    for (const auto& r : {rect(15, 800, 0, 0, 600), rect(15, 0, 800, 20, -20)}) {
        SwfWriter m = movie();
        m.rawFrameSize(r);
        const auto result = read(m.fws());
        EXPECT_EQ(result.stop, StopKind::IntegerOverflow);
        EXPECT_EQ(result.message, "Integer overflow");
        EXPECT_EQ(result.display(), StopDisplay::StandardErrorBox);
        // Version, size and frame count are already in the memo when the width check fails.
        ASSERT_EQ(result.memoLines.size(), 3u);
        EXPECT_EQ(result.memoLines.back(), "帧数：3 帧");
    }
}

TEST_F(MovieInfoTest, FailuresOfTheUncompressedBranch)
{
    const ByteVector good = movie().fws();
    // cut keeps the first size bytes of a good movie; withLength rewrites bytes 4 to 7, least
    // significant first.
    const auto cut = [&](std::size_t size) { return ByteVector(good.begin(), good.begin() + static_cast<long>(size)); };
    const auto withLength = [](ByteVector b, std::uint32_t length) {
        for (int i = 0; i < 4; ++i) b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
        return b;
    };
    ByteVector lower = good;
    lower[0] = 'f';
    ByteVector cwsLower = movie().cws();
    cwsLower[0] = 'c';
    ByteVector longer = good;
    longer.push_back(0);
    SwfWriter wide = movie();
    // A 31-bit rectangle makes the head 8 + 17 + 2 + 2 = 29 bytes, every byte the head holds, so
    // cuts can fall inside each field.
    wide.rawFrameSize(rect(31, 0, 20, 0, 20));
    const ByteVector wideBytes = wide.fws();
    // The length is made to match the cut size, so the uncompressed length check passes and the
    // frame fields fail.
    const auto cutWide = [&](std::size_t size) {
        return withLength(ByteVector(wideBytes.begin(), wideBytes.begin() + static_cast<long>(size)),
                          static_cast<std::uint32_t>(size));
    };

    const struct {
        const char* what;
        ByteVector bytes;
        StopKind kind;
        std::size_t lines;
    } cases[] = {
        {"lower-case fws", lower, StopKind::BadHeader, 0},
        {"lower-case cws", cwsLower, StopKind::BadHeader, 0},
        {"no signature at all", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}, StopKind::BadHeader, 0},
        {"shorter than its length", cut(good.size() - 1), StopKind::BadLength, 0},
        {"trailing bytes", longer, StopKind::BadLength, 0},
        {"empty file", {}, StopKind::StreamReadError, 0},
        {"ends inside the length", cut(6), StopKind::StreamReadError, 0},
        {"8 bytes saying 8", withLength(cut(8), 8), StopKind::StreamReadError, 2},
        {"ends inside the rectangle", cutWide(20), StopKind::StreamReadError, 2},
        {"ends inside the rate", cutWide(8 + 17 + 1), StopKind::StreamReadError, 2},
        {"ends inside the count", cutWide(8 + 17 + 3), StopKind::StreamReadError, 2},
    };
    // Bad headers, bad lengths and files ending inside the length stop before any line; the short
    // files that pass the length check keep version and size.
    for (const auto& c : cases) {
        const auto r = read(c.bytes);
        EXPECT_FALSE(r.goAhead()) << c.what;
        EXPECT_EQ(r.stop, c.kind) << c.what;
        EXPECT_EQ(r.memoLines.size(), c.lines) << c.what;
        // Bad headers and lengths get their Chinese texts with the beeping box; every short read
        // gets Stream read error in the standard box.
        const char* message = c.kind == StopKind::BadHeader   ? kBadHeader
                              : c.kind == StopKind::BadLength ? kBadLength
                                                              : "Stream read error";
        EXPECT_EQ(r.message, message) << c.what;
        EXPECT_EQ(r.display(), c.kind == StopKind::StreamReadError ? StopDisplay::StandardErrorBox
                                                                    : StopDisplay::ErrorBoxThenBeep)
            << c.what;
    }
}

TEST_F(MovieInfoTest, FileThatCannotBeOpenedNamesItsPathInQuotes)
{
    const auto missing = dir_ / "gone.swf";
    // A missing file, the empty path and a directory all fail to open.
    for (const auto& path : {missing, std::filesystem::path(), dir_.path()}) {
        const auto r = readMovieInfo(path, inflateInMemory());
        EXPECT_EQ(r.stop, StopKind::FileOpenError);
        EXPECT_EQ(r.display(), StopDisplay::StandardErrorBox);
        EXPECT_TRUE(r.memoLines.empty());
        EXPECT_EQ(r.message.rfind("Cannot open file \"" + path.string() + "\". ", 0), 0u) << r.message;
    }
    // The reason is the errno text, here the one for ENOENT.
    EXPECT_EQ(readMovieInfo(missing, inflateInMemory()).message,
              "Cannot open file \"" + missing.string() + "\". No such file or directory");
}

TEST_F(MovieInfoTest, DamagedCompressedBodyFailsTheConversionWithTheNameInFront)
{
    // Keeping the 8-byte header and two zlib header bytes, then 40 bytes of 0xEE, leaves a body
    // that cannot inflate.
    ByteVector bytes = movie().cws();
    bytes.resize(10);
    bytes.insert(bytes.end(), 40, 0xEE);
    // A name with Chinese characters and extra dots is placed in front of the message whole.
    const auto path = put(bytes, "剪辑.final.swf");
    const auto r = readMovieInfo(path, inflateInMemory());
    EXPECT_EQ(r.stop, StopKind::ConversionFailed);
    EXPECT_EQ(r.display(), StopDisplay::ErrorBoxThenBeep);
    EXPECT_EQ(r.message, std::string("剪辑.final.swf") + kConversionFailed);
    EXPECT_EQ(r.memoLines.size(), 2u);
}

TEST_F(MovieInfoTest, ConvertedSizeOtherThanTheLengthFieldIsABadLength)
{
    const ByteVector fws = movie().fws();
    // Returns the right head but a size one byte short of the movie, so only the length check can
    // fail.
    const Decompressor oneByteShort = [&](const std::filesystem::path&) {
        Decompressed d;
        d.movie.bytes.assign(fws.begin(), fws.begin() + MovieHead::kBytes);
        d.movie.fileSize = fws.size() - 1;
        return std::optional<Decompressed>(d);
    };
    const auto r = readMovieInfo(put(movie().cws()), oneByteShort);
    EXPECT_EQ(r.stop, StopKind::BadLength);
    EXPECT_EQ(r.message, kBadLength);
    ASSERT_EQ(r.memoLines.size(), 3u);
    // The uncompressed size line shows the converted size before the mismatch stops the read.
    EXPECT_EQ(r.memoLines[2], "未压缩大小：" + std::to_string(fws.size() - 1) + " Byte");
}

TEST_F(MovieInfoTest, ConvertedFileGoneIsAFileOpenErrorAfterTwoLines)
{
    const Decompressor vanishes = [](const std::filesystem::path& p) -> std::optional<Decompressed> {
        // loadMovieHead on a file that does not exist throws FileOpenError from inside the
        // decompressor.
        return Decompressed{loadMovieHead(p.string() + ".gone"), std::nullopt};
    };
    const auto r = readMovieInfo(put(movie().cws()), vanishes);
    EXPECT_EQ(r.stop, StopKind::FileOpenError);
    // Thrown after the two compressed lines, the open error keeps them.
    EXPECT_EQ(r.memoLines.size(), 2u);
}

}  // namespace
}  // namespace lumigrab::movieinfo
