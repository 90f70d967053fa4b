/*
 * Tests Exe2Swf, which takes a movie out of a projector file. The file ends in an eight-byte
 * trailer: a magic u32, then the movie's length, with the movie just before the trailer. projector
 * builds such files, and stub gives filler that starts with "MZ" and has varied bytes after. The
 * tests check that a missing trailer returns 1 and writes nothing. Other failures return 0 and
 * leave no output. The input and read-only outputs are never overwritten.
 */
#include "kalvex.h"

#include "test_files.h"

#include <gtest/gtest.h>

namespace kalvex::testing {
namespace {

ByteVector stub(std::size_t size)
{
    ByteVector bytes(size);
    // i * 7 + 3 cut to a byte gives a repeating but non-constant pattern, so a copy taken from the
    // wrong offset shows.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    return bytes;
}

ByteVector projector(const ByteVector& exe, const ByteVector& movie, std::uint32_t lengthField)
{
    ByteVector file = exe;
    file.insert(file.end(), movie.begin(), movie.end());
    // Written little-endian, so the trailer begins 56 34 12 FA, as the truncated cases below rely
    // on.
    const ByteVector trailer = Bytes().u32(0xFA123456).u32(lengthField);
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
}

class Exe2SwfTest : public ::testing::Test {
protected:
    int run(const std::filesystem::path& exe, const std::filesystem::path& movie)
    {
        return Exe2Swf(exe.c_str(), movie.c_str());
    }
    TempDir dir;
};

TEST_F(Exe2SwfTest, CopiesTheMovieInFrontOfTheTrailer)
{
    // Larger than one copy piece, so that the copy runs in several.
    ByteVector movie = SwfWriter().tag(tags::DefineBitsJPEG2, stub(150000)).end().fws();
    const auto length = static_cast<std::uint32_t>(movie.size());
    writeFile(dir / "player.exe", projector(stub(5000), movie, length));

    ASSERT_EQ(run(dir / "player.exe", dir / "movie.swf"), 1);
    EXPECT_EQ(readFile(dir / "movie.swf"), movie);
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"movie.swf", "player.exe"}));

    // An existing output is replaced and keeps its permission bits.
    setPermissionBits(dir / "movie.swf", 0600);
    // A length of 3 copies just the three bytes in front of the trailer.
    writeFile(dir / "small.exe", projector(stub(10), {'C', 'W', 'S'}, 3));
    ASSERT_EQ(run(dir / "small.exe", dir / "movie.swf"), 1);
    EXPECT_EQ(readFile(dir / "movie.swf"), (ByteVector{'C', 'W', 'S'}));
    EXPECT_EQ(permissionBits(dir / "movie.swf"), 0600u);
}

TEST_F(Exe2SwfTest, LengthZeroCopiesTheWholeProjector)
{
    // Length 0 makes the output the whole file, including the stub and the trailer.
    const ByteVector file = projector(stub(300), {1, 2, 3}, 0);
    writeFile(dir / "player.exe", file);
    ASSERT_EQ(run(dir / "player.exe", dir / "movie.swf"), 1);
    EXPECT_EQ(readFile(dir / "movie.swf"), file);
}

TEST_F(Exe2SwfTest, WithoutTrailerNothingIsWrittenAndTheResultIs1)
{
    // plain.exe has no magic at its end and tiny.exe is shorter than a trailer: both return 1 with
    // no output.
    writeFile(dir / "plain.exe", stub(4000));
    writeFile(dir / "tiny.exe", ByteVector{1, 2, 3, 4, 5});
    EXPECT_EQ(run(dir / "plain.exe", dir / "a.swf"), 1);
    EXPECT_EQ(run(dir / "tiny.exe", dir / "b.swf"), 1);
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"plain.exe", "tiny.exe"}));
}

TEST_F(Exe2SwfTest, FailuresLeaveNoOutputFile)
{
    // In order: the length exceeds the 103 bytes before the trailer, the length is at its maximum,
    // the file is shorter than the magic, and the length field is cut short.
    const std::vector<std::pair<std::string, ByteVector>> cases{
        {"too-long.exe", projector(stub(100), {1, 2, 3}, 200)},
        {"huge-length.exe", projector(stub(100), {1, 2, 3}, 0xFFFFFFFFu)},
        {"three-bytes.exe", {0x56, 0x34, 0x12}},
        {"magic-only.exe", {0x56, 0x34, 0x12, 0xFA, 9, 9}},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        writeFile(dir / name, bytes);
        EXPECT_EQ(run(dir / name, dir / "movie.swf"), 0);
        EXPECT_FALSE(std::filesystem::exists(dir / "movie.swf"));
    }
    EXPECT_EQ(run(dir / "missing.exe", dir / "movie.swf"), 0);
    writeFile(dir / "player.exe", projector(stub(100), {1, 2, 3}, 3));
    EXPECT_EQ(run(dir / "player.exe", dir / "missing" / "movie.swf"), 0);
    // The case files plus player.exe; neither movie.swf nor the missing folder was created.
    EXPECT_EQ(listing(dir.path()).size(), cases.size() + 1);
}

TEST_F(Exe2SwfTest, NeverWritesOverTheProjectorOrAReadOnlyFile)
{
    const ByteVector file = projector(stub(100), {1, 2, 3}, 0);
    writeFile(dir / "player.exe", file);
    // The output is refused when it names the input file, whether by the same path, through ".",
    // or through a hard link.
    EXPECT_EQ(run(dir / "player.exe", dir / "player.exe"), 0);
    EXPECT_EQ(run(dir / "player.exe", dir.path() / "." / "player.exe"), 0);
    std::filesystem::create_hard_link(dir / "player.exe", dir / "link.exe");
    EXPECT_EQ(run(dir / "player.exe", dir / "link.exe"), 0);
    EXPECT_EQ(readFile(dir / "player.exe"), file);

    writeFile(dir / "movie.swf", ByteVector{9});
    // A read-only output is left untouched, and the call returns 0.
    setPermissionBits(dir / "movie.swf", 0444);
    EXPECT_EQ(run(dir / "player.exe", dir / "movie.swf"), 0);
    EXPECT_EQ(readFile(dir / "movie.swf"), (ByteVector{9}));
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"link.exe", "movie.swf", "player.exe"}));
}

}  // namespace
}  // namespace kalvex::testing
