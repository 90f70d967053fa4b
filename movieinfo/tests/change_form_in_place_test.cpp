/*
 * Checks that changeFormInPlace rewrites a ZLIB movie on disk, so that a second read sees it as
 * uncompressed, and that a read-only movie fails the conversion and stays unchanged.
 */
#include "movieinfo/movie_info.h"

#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace lumigrab::movieinfo {
namespace {

using testing::ByteVector;
using testing::SwfWriter;

ByteVector movie()
{
    SwfWriter m;
    // An 800 × 600 twip frame at 12 frames per second with one frame, compressed as CWS.
    m.version(8).frameSize(0, 800, 0, 600).frameRate(12.0).showFrame().end();
    return m.cws();
}

TEST(ChangeFormInPlace, SecondReadOfARewrittenMovieTakesTheUncompressedBranch)
{
    const testing::TempDir dir;
    const auto path = dir / "clip.swf";
    testing::writeFile(path, movie());

    const auto first = readMovieInfo(path, changeFormInPlace());
    ASSERT_TRUE(first.goAhead()) << first.message;
    ASSERT_EQ(first.memoLines.size(), 6u);
    EXPECT_EQ(first.memoLines[5], "帧速率：12.0 帧/秒");

    const auto second = readMovieInfo(path, changeFormInPlace());
    ASSERT_TRUE(second.goAhead()) << second.message;
    ASSERT_EQ(second.memoLines.size(), 5u);
    // Cutting the Chinese label off the first read's uncompressed size line leaves "N Byte", which
    // must match the second read's plain size line.
    EXPECT_EQ(second.memoLines[1], "大小：" + first.memoLines[2].substr(std::string("未压缩大小：").size()));
    // The file on disk now begins with the uncompressed signature's F.
    EXPECT_EQ(testing::readFile(path).at(0), 'F');
}

TEST(ChangeFormInPlace, ReadOnlyMovieFailsTheConversionAndStaysCompressed)
{
    const testing::TempDir dir;
    const auto path = dir / "clip.swf";
    const ByteVector bytes = movie();
    testing::writeFile(path, bytes);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

    const auto r = readMovieInfo(path, changeFormInPlace());
    EXPECT_EQ(r.stop, StopKind::ConversionFailed);
    EXPECT_EQ(r.message.rfind("clip.swfFlash文件解压出现异常", 0), 0u) << r.message;
    // Only the version and compressed size lines come before the failed conversion.
    EXPECT_EQ(r.memoLines.size(), 2u);
    EXPECT_EQ(testing::readFile(path), bytes);
}

}  // namespace
}  // namespace lumigrab::movieinfo
