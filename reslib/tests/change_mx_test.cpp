/*
 * Tests ChangeMX, which writes an uncompressed movie in compressed CWS form. The expected file is
 * built with zlibCompress: the version is raised to at least 6, the length field is copied, and
 * zlib's default stream follows. Return codes are 1 for success, 0 for input it rejects (with
 * errno EBADMSG for a wrong signature), and 2 when the output cannot be created. Failures must
 * leave inputs, existing targets and folder listings unchanged.
 */
#include "kalvex.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace kalvex::testing {
namespace {

// "CWS", the input's version (6 at least), its length field, then zlib's default stream of
// bytes 8 on.
ByteVector expectedCws(const ByteVector& input)
{
    ByteVector cws{'C', 'W', 'S', std::max<std::uint8_t>(input[3], 6), input[4], input[5], input[6], input[7]};
    const ByteVector stream = zlibCompress({input.data() + 8, input.size() - 8});
    cws.insert(cws.end(), stream.begin(), stream.end());
    return cws;
}

class ChangeMXTest : public ::testing::Test {
protected:
    TempDir in;
    TempDir out;
};

TEST_F(ChangeMXTest, OutputIsZlibsDefaultStreamBehindTheInputsVersionRaisedTo6)
{
    // Pairs of input version and expected written version: 4 is raised to 6, and 6, 8 and 10 are
    // kept.
    for (const auto& [version, writtenVersion] : {std::pair<std::uint8_t, std::uint8_t>{4, 6}, {6, 6}, {8, 8}, {10, 10}}) {
        SCOPED_TRACE(static_cast<int>(version));
        const ByteVector fws = sampleMovie(version).fws();
        writeFile(in / "clip.swf", fws);
        ASSERT_EQ(ChangeMX((in / "clip.swf").c_str(), folderArg(out.path()).c_str()), 1);
        const ByteVector written = readFile(out / "clip.swf");
        EXPECT_EQ(written[3], writtenVersion);
        EXPECT_EQ(written, expectedCws(fws));
        // The stream opens with zlib's two header bytes for the default compression level.
        EXPECT_EQ(written[8], 0x78);
        EXPECT_EQ(written[9], 0x9c);
        EXPECT_EQ(readFile(in / "clip.swf"), fws);
    }
    EXPECT_EQ(listing(out.path()), std::vector<std::string>{"clip.swf"});

    // A stream longer than the pieces it is written in is still zlib's one-shot stream.
    ByteVector noise(3 << 20);
    std::uint32_t state = 12345;
    for (auto& b : noise) b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    // The noise goes into a tag body so the input remains a well-formed movie with an End tag.
    const ByteVector large = SwfWriter().tag(tags::DefineBitsJPEG2, noise).end().fws();
    writeFile(in / "large.swf", large);
    ASSERT_EQ(ChangeMX((in / "large.swf").c_str(), folderArg(out.path()).c_str()), 1);
    EXPECT_EQ(readFile(out / "large.swf"), expectedCws(large));
}

TEST_F(ChangeMXTest, AnInputThatIsNotUncompressedGives0AndWritesNothing)
{
    ByteVector lzma = sampleMovie(8).fws();
    // Only the three signature letters are copied, not the string's terminating nul, so the
    // version byte stays.
    std::copy_n("ZWS", 3, lzma.begin());
    for (const ByteVector& input : {sampleMovie(8).cws(), lzma}) {
        writeFile(in / "clip.swf", input);
        EXPECT_EQ(ChangeMX((in / "clip.swf").c_str(), folderArg(out.path()).c_str()), 0);
        // The rejection is also reported through errno as EBADMSG.
        EXPECT_EQ(errno, EBADMSG);
        // The same input with its own folder as target is rejected too, and the file keeps its
        // bytes.
        EXPECT_EQ(ChangeMX((in / "clip.swf").c_str(), folderArg(in.path()).c_str()), 0);
        EXPECT_EQ(readFile(in / "clip.swf"), input);
    }
    EXPECT_TRUE(listing(out.path()).empty());
}

TEST_F(ChangeMXTest, ReplacesTheInputInItsOwnFolderAndChangeFormBringsItBack)
{
    const ByteVector fws = sampleMovie(8).fws();
    writeFile(in / "clip.swf", fws);
    // These unusual bits must survive both in-place rewrites below.
    setPermissionBits(in / "clip.swf", 0604);

    ASSERT_EQ(ChangeMX((in / "clip.swf").c_str(), folderArg(in.path()).c_str()), 1);
    EXPECT_EQ(readFile(in / "clip.swf"), expectedCws(fws));
    EXPECT_EQ(permissionBits(in / "clip.swf"), 0604u);

    // ChangeForm undoes ChangeMX exactly, giving back the original uncompressed bytes.
    ASSERT_EQ(ChangeForm((in / "clip.swf").c_str(), folderArg(in.path()).c_str()), 1);
    EXPECT_EQ(readFile(in / "clip.swf"), fws);
    EXPECT_EQ(listing(in.path()), std::vector<std::string>{"clip.swf"});
}

TEST_F(ChangeMXTest, OutputThatCannotBeCreatedGives2AndLeavesEverythingAsItWas)
{
    const ByteVector fws = sampleMovie(8).fws();
    writeFile(in / "clip.swf", fws);
    // A target folder that does not exist gives 2, not 0: the input was fine.
    EXPECT_EQ(ChangeMX((in / "clip.swf").c_str(), folderArg(out / "missing").c_str()), 2);

    // Read-only target, in its own folder and elsewhere: refused even when running as root.
    setPermissionBits(in / "clip.swf", 0444);
    // A read-only input cannot be replaced in place, and the folder gains no stray file.
    EXPECT_EQ(ChangeMX((in / "clip.swf").c_str(), folderArg(in.path()).c_str()), 2);
    EXPECT_EQ(readFile(in / "clip.swf"), fws);
    EXPECT_EQ(listing(in.path()), std::vector<std::string>{"clip.swf"});
    writeFile(out / "clip.swf", ByteVector{1, 2, 3});
    setPermissionBits(out / "clip.swf", 0400);
    // An existing read-only target elsewhere keeps its three bytes.
    EXPECT_EQ(ChangeMX((in / "clip.swf").c_str(), folderArg(out.path()).c_str()), 2);
    EXPECT_EQ(readFile(out / "clip.swf"), (ByteVector{1, 2, 3}));
}

TEST_F(ChangeMXTest, FolderWithoutWritePermissionGives2)
{
    // The test relies on folder write permission being enforced, which does not hold for root.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    writeFile(in / "clip.swf", sampleMovie(8).fws());
    setPermissionBits(out.path(), 0555);
    EXPECT_EQ(ChangeMX((in / "clip.swf").c_str(), folderArg(out.path()).c_str()), 2);
    // Permissions are restored before listing, and the folder must still be empty.
    setPermissionBits(out.path(), 0755);
    EXPECT_TRUE(listing(out.path()).empty());
}

TEST_F(ChangeMXTest, UnreadableOrTooShortInputGives0WithNothingWritten)
{
    // Seven bytes are shorter than the eight-byte header, so the input is rejected before anything
    // is written.
    writeFile(in / "short.swf", ByteVector{'F', 'W', 'S', 8, 8, 0, 0});
    EXPECT_EQ(ChangeMX((in / "short.swf").c_str(), folderArg(out.path()).c_str()), 0);
    EXPECT_EQ(ChangeMX((in / "none.swf").c_str(), folderArg(out.path()).c_str()), 0);
    // A folder given as the input path cannot be read as a movie.
    EXPECT_EQ(ChangeMX(in.path().c_str(), folderArg(out.path()).c_str()), 0);
    EXPECT_TRUE(listing(out.path()).empty());
}

}  // namespace
}  // namespace kalvex::testing
