/*
 * Tests ChangeForm through real files in temporary input and output folders. It must turn a
 * compressed sample movie back into its uncompressed form and return 1, or return 0 on failure.
 * Checks cover byte equality with the sample movie, output size decided by the length field,
 * padding or cutting of the inflated data, and in-place rewrites. Failing calls must leave every
 * input byte and the folder listing as they were.
 */
#include "kalvex.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kalvex::testing {
namespace {

// Overwrites the little-endian length field at bytes 4 to 7 and leaves the rest of the movie,
// compressed or not, as it is.
ByteVector withLengthField(ByteVector movie, std::uint32_t length)
{
    for (int i = 0; i < 4; ++i) movie[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    return movie;
}

class ChangeFormTest : public ::testing::Test {
protected:
    TempDir in;
    TempDir out;
};

TEST_F(ChangeFormTest, WritesTheUncompressedMovieUnderItsOwnNameKeepingTheVersion)
{
    const SwfWriter movie = sampleMovie(8);
    writeFile(in / "clip.final.swf", movie.cws());

    ASSERT_EQ(ChangeForm((in / "clip.final.swf").c_str(), folderArg(out.path()).c_str()), 1);

    const ByteVector written = readFile(out / "clip.final.swf");
    // Beyond byte equality, the version byte stays 8, the compressed input is untouched, and the
    // output folder holds only the one file.
    EXPECT_EQ(written, movie.fws());
    EXPECT_EQ(written[3], 8);
    EXPECT_EQ(readFile(in / "clip.final.swf"), movie.cws());
    EXPECT_EQ(listing(out.path()), std::vector<std::string>{"clip.final.swf"});
}

TEST_F(ChangeFormTest, RewritesInPlaceKeepingThePermissionBits)
{
    const SwfWriter movie = sampleMovie(10);
    writeFile(in / "clip.swf", movie.cws());
    // Set before the in-place rewrite, these bits must still be on the replaced file afterwards.
    setPermissionBits(in / "clip.swf", 0640);

    ASSERT_EQ(ChangeForm((in / "clip.swf").c_str(), folderArg(in.path()).c_str()), 1);

    EXPECT_EQ(readFile(in / "clip.swf"), movie.fws());
    EXPECT_EQ(permissionBits(in / "clip.swf"), 0640u);
    EXPECT_EQ(listing(in.path()), std::vector<std::string>{"clip.swf"});
}

TEST_F(ChangeFormTest, OutputIsAlwaysAsLongAsTheLengthField)
{
    const ByteVector fws = sampleMovie(9).fws();
    const ByteVector cws = sampleMovie(9).cws();
    // This is the real uncompressed size; the cases below move the field 100 below it or 300 above
    // it.
    const auto length = static_cast<std::uint32_t>(fws.size());

    // More inflated data than the field asks for: the rest is dropped.
    writeFile(in / "long.swf", withLengthField(cws, length - 100));
    ASSERT_EQ(ChangeForm((in / "long.swf").c_str(), folderArg(out.path()).c_str()), 1);
    ByteVector expected = withLengthField(fws, length - 100);
    // The expected output is the uncompressed movie with the smaller length in its field, cut to
    // exactly that length.
    expected.resize(length - 100);
    EXPECT_EQ(readFile(out / "long.swf"), expected);

    // A stream that ends early, cut off or followed by stray bytes: zero bytes fill the rest.
    const ByteVector cut(cws.begin(), cws.begin() + static_cast<std::ptrdiff_t>(cws.size() / 2));
    ByteVector trailing = withLengthField(cws, length + 300);
    trailing.insert(trailing.end(), {1, 2, 3, 4});
    for (const auto& [name, input, size] : {std::tuple{"cut.swf", cut, length},
                                            std::tuple{"trailing.swf", trailing, length + 300}}) {
        SCOPED_TRACE(name);
        writeFile(in / name, input);
        ASSERT_EQ(ChangeForm((in / name).c_str(), folderArg(out.path()).c_str()), 1);
        const ByteVector written = readFile(out / name);
        ASSERT_EQ(written.size(), size);
        // Bytes 4 to 7 repeat the input's length field, and the last byte is padding zero in both
        // cases.
        EXPECT_TRUE(std::equal(written.begin() + 4, written.begin() + 8, input.begin() + 4));
        EXPECT_EQ(written.back(), 0);
    }
    const ByteVector trailingOut = readFile(out / "trailing.swf");
    // Past the header, the trailing case holds the whole real movie, then zeros up to the field's
    // length; the four stray bytes after the stream are not copied.
    EXPECT_TRUE(std::equal(fws.begin() + 8, fws.end(), trailingOut.begin() + 8));
    EXPECT_TRUE(std::all_of(trailingOut.begin() + length, trailingOut.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(ChangeFormTest, BadInputFailsAndTouchesNothing)
{
    const ByteVector cws = sampleMovie(7).cws();
    const auto ceiling = static_cast<std::uint32_t>(1032 * (cws.size() - 8) + 8);
    // Cases are an already uncompressed movie, a broken zlib header, a damaged first block,
    // lengths above the ceiling, below 8 or with the top bit set, a header cut short, and an empty
    // file.
    const std::vector<std::pair<std::string, ByteVector>> cases{
        {"uncompressed.swf", sampleMovie(7).fws()},
        {"bad-zlib-header.swf", [&] { ByteVector b = cws; b[9] = 0; return b; }()},
        {"bad-block.swf", ByteVector{'C', 'W', 'S', 8, 40, 0, 0, 0, 0x78, 0x9c, 0x07, 0x00, 0x00}},
        {"beyond-ceiling.swf", withLengthField(cws, ceiling + 1)},
        {"length-below-8.swf", withLengthField(cws, 7)},
        {"negative-length.swf", withLengthField(cws, 0x80000000u)},
        {"short.swf", ByteVector{'C', 'W', 'S', 8, 20, 0, 0}},
        {"empty.swf", ByteVector{}},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        writeFile(in / name, bytes);
        // The input's own folder is the target, so any write would replace the file; the next
        // check shows each input stays byte for byte the same.
        EXPECT_EQ(ChangeForm((in / name).c_str(), folderArg(in.path()).c_str()), 0);
        EXPECT_EQ(readFile(in / name), bytes);
    }
    // No temporary or partial file is left behind: the folder holds just the inputs.
    EXPECT_EQ(listing(in.path()).size(), cases.size());

    // At the ceiling itself a stream that ends early is still padded.
    writeFile(in / "at-ceiling.swf", withLengthField(cws, ceiling));
    EXPECT_EQ(ChangeForm((in / "at-ceiling.swf").c_str(), folderArg(out.path()).c_str()), 1);
    // The file is exactly the ceiling long, so the short inflated data was padded all the way up.
    EXPECT_EQ(std::filesystem::file_size(out / "at-ceiling.swf"), ceiling);
}

TEST_F(ChangeFormTest, MissingInputMissingFolderAndReadOnlyTargetFail)
{
    const ByteVector cws = sampleMovie(8).cws();
    writeFile(in / "clip.swf", cws);
    EXPECT_EQ(ChangeForm((in / "none.swf").c_str(), folderArg(out.path()).c_str()), 0);
    EXPECT_EQ(ChangeForm((in / "clip.swf").c_str(), folderArg(out / "missing").c_str()), 0);
    // A null input path is rejected with 0 as well.
    EXPECT_EQ(ChangeForm(nullptr, folderArg(out.path()).c_str()), 0);

    // A target without write permission is never replaced, not even by root.
    setPermissionBits(in / "clip.swf", 0444);
    // Even with root rights, the read-only file must keep its bytes, and no second file may appear
    // next to it.
    EXPECT_EQ(ChangeForm((in / "clip.swf").c_str(), folderArg(in.path()).c_str()), 0);
    EXPECT_EQ(readFile(in / "clip.swf"), cws);
    EXPECT_EQ(listing(in.path()), std::vector<std::string>{"clip.swf"});
}

TEST_F(ChangeFormTest, FolderWithoutSeparatorIsAPrefixOfTheFileName)
{
    writeFile(in / "clip.swf", sampleMovie(8).cws());
    // This path has no trailing separator, so its last part conv is glued in front of the file
    // name inside the output folder.
    ASSERT_EQ(ChangeForm((in / "clip.swf").c_str(), (out / "conv").c_str()), 1);
    EXPECT_EQ(listing(out.path()), std::vector<std::string>{"convclip.swf"});
}

}  // namespace
}  // namespace kalvex::testing
