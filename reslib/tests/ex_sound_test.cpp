/*
 * Tests ExSound, which walks a movie's top-level tags and writes each event sound and each sound
 * stream to its own file in a folder. Every written name is logged to Exlog.txt with CRLF line
 * ends. The helpers build tag bodies: sound builds a DefineSound, and streamHead and block build
 * the stream tags. The fixture writes the finished movie into one temporary folder and extracts it
 * into another. The tests fix the naming (base name, sound id or stream counter, extension), which
 * tags are skipped, and what remains after a failure.
 */
#include "kalvex.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fstream>

namespace kalvex::testing {
namespace {

// Appends the parts in order; used to put raw payload bytes behind a fixed field header.
ByteVector concat(std::initializer_list<ByteVector> parts)
{
    ByteVector all;
    for (const ByteVector& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// DefineSound: id, flags with the format in the top four bits, sample count, data.
ByteVector sound(std::uint16_t id, std::uint8_t format, const ByteVector& data)
{
    // For format 2 the flags byte is 0x2E; the sample count is always 4410, which is 3A 11 00 00
    // in the file.
    return concat({Bytes().u16(id).u8(static_cast<std::uint8_t>(format << 4 | 0x0E)).u32(4410), data});
}

// A stream head of 4 bytes, or 6 with the latency field.
ByteVector streamHead(std::uint8_t format, bool latency = false)
{
    Bytes b;
    // Fixed 0x0E byte, flags with the format in the top four bits, then a sample count of 576; the
    // tests add the two latency bytes only to SoundStreamHead2 bodies.
    b.u8(0x0E).u8(static_cast<std::uint8_t>(format << 4 | 0x0E)).u16(576);
    if (latency) b.s16(-100);
    return b;
}

// Four bytes of block head (sample count 576, then 0) before the data; the stream files expected
// below hold only the data behind them.
ByteVector block(const ByteVector& data) { return concat({Bytes().u16(576).s16(0), data}); }

std::string logText(const std::filesystem::path& log)
{
    std::ifstream in(log, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ExSoundTest : public ::testing::Test {
protected:
    // Writes the finished movie uncompressed under the given name, so the name sets the output
    // base name; returns ExSound's result.
    int extract(SwfWriter& movie, const std::string& name = "clip.swf")
    {
        writeFile(in / name, movie.end().fws());
        return ExSound((in / name).c_str(), folderArg(out.path()).c_str());
    }
    std::string log() const { return logText(out / "Exlog.txt"); }
    ByteVector file(const std::string& name) const { return readFile(out / name); }

    TempDir in;
    TempDir out;
};

TEST_F(ExSoundTest, EventSoundsAreNamedBySoundIdWithTheirFormatsExtension)
{
    const ByteVector mp3 = sound(3, 2, {0, 0, 0xFF, 0xFB, 1});
    SwfWriter movie;
    movie.tag(tags::DefineSound, mp3)
        .tag(tags::DefineSound, sound(7, 1, {2, 3}))
        .tag(tags::DefineSound, sound(9, 3, {4}))   // uncompressed: the previous extension
        .tag(tags::DefineSound, sound(3, 0, {5}));  // same id: replaces, logged again
    ASSERT_EQ(extract(movie), 1);
    // The test expects the MP3 file to hold the body after its two id bytes.
    EXPECT_EQ(file("clip_SOUND3.MP3"), ByteVector(mp3.begin() + 2, mp3.end()));
    // Format 1 also gives the body after the id: flags byte 0x1E (1 << 4 | 0x0E), 4410 as 3A 11 00
    // 00, then the data 2 and 3.
    EXPECT_EQ(file("clip_SOUND7.WAV"), (ByteVector{0x1E, 0x3A, 0x11, 0, 0, 2, 3}));
    EXPECT_TRUE(std::filesystem::exists(out / "clip_SOUND9.WAV"));
    EXPECT_EQ(file("clip_SOUND3.WAV").back(), 5);
    EXPECT_EQ(log(), "clip_SOUND3.MP3\r\nclip_SOUND7.WAV\r\nclip_SOUND9.WAV\r\nclip_SOUND3.WAV\r\n");

    SwfWriter first;
    // Format 6 with no sound before it in this call gives ".WAV".
    first.tag(tags::DefineSound, sound(1, 6, {1}));  // no earlier sound: ".WAV"
    ASSERT_EQ(extract(first, "first.swf"), 1);
    EXPECT_EQ(log(), "first_SOUND1.WAV\r\n");
}

TEST_F(ExSoundTest, StreamsAreNumberedInOrderAndKeepTheirHeadsExtension)
{
    SwfWriter movie;
    movie.tag(tags::SoundStreamBlock, block({1}))              // before any head: ".WAV"
        .tag(tags::SoundStreamHead, streamHead(2))             // writes 1, starts an MP3 stream
        .tag(tags::SoundStreamBlock, block({2, 3}))
        .tag(tags::SoundStreamBlock, block({4}))
        .tag(tags::SoundStreamHead2, streamHead(1, true))      // writes 2 as MP3, starts ADPCM
        .tag(tags::SoundStreamHead, streamHead(2))             // no blocks: nothing, no number
        .tag(tags::SoundStreamHead2, streamHead(3, true))      // format 3 keeps ".MP3"
        .tag(tags::SoundStreamBlock, block({5, 6}))
        .tag(tags::DefineSound, sound(4, 1, {}));
    ASSERT_EQ(extract(movie), 1);  // the End tag writes 3
    EXPECT_EQ(file("clip_StreamSound1.WAV"), ByteVector{1});
    EXPECT_EQ(file("clip_StreamSound2.MP3"), (ByteVector{2, 3, 4}));
    EXPECT_EQ(file("clip_StreamSound3.MP3"), (ByteVector{5, 6}));
    // SOUND4 is logged before StreamSound3 because a stream is written only at the next head that
    // has blocks, or at End.
    EXPECT_EQ(log(), "clip_StreamSound1.WAV\r\nclip_StreamSound2.MP3\r\nclip_SOUND4.WAV\r\nclip_StreamSound3.MP3\r\n");
}

TEST_F(ExSoundTest, SoundsInsideASpriteAreNotVisited)
{
    SwfWriter inner;
    inner.tag(tags::DefineSound, sound(1, 2, {1})).tag(tags::SoundStreamHead, streamHead(2)).tag(tags::SoundStreamBlock, block({2})).end();
    SwfWriter movie;
    movie.tag(tags::DefineSprite, spriteBody(5, inner));
    // A zero result means no sound file was written; the log is still created, empty.
    EXPECT_EQ(extract(movie), 0);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(listing(out.path()), std::vector<std::string>{"Exlog.txt"});
}

TEST_F(ExSoundTest, BodiesTooShortForTheirFieldsArePassedOver)
{
    SwfWriter movie;
    // {3, 0} is too short for a DefineSound and {1, 2, 3} is shorter than a block head, so both
    // are skipped without ending the stream.
    movie.tag(tags::DefineSound, {3, 0})
        .tag(tags::SoundStreamBlock, {1, 2, 3})
        .tag(tags::SoundStreamBlock, block({7}))
        .tag(tags::SoundStreamHead, {0x0E})  // no stream flags: the stream goes on
        .tag(tags::SoundStreamBlock, block({8}));
    ASSERT_EQ(extract(movie), 1);
    EXPECT_EQ(log(), "clip_StreamSound1.WAV\r\n");
    EXPECT_EQ(file("clip_StreamSound1.WAV"), (ByteVector{7, 8}));
}

TEST_F(ExSoundTest, BaseNameIsTheFileNameBeforeItsFirstDot)
{
    // The base name is cut at the first dot: "clip.final.swf" gives "clip", ".swf" gives an empty
    // base, and a name without a dot is kept whole.
    for (const auto& [movieName, soundName] : {std::pair{"clip.final.swf", "clip_SOUND3.MP3"},
                                               std::pair{".swf", "_SOUND3.MP3"},
                                               std::pair{"noext", "noext_SOUND3.MP3"}}) {
        SCOPED_TRACE(movieName);
        SwfWriter movie;
        movie.tag(tags::DefineSound, sound(3, 2, {1}));
        ASSERT_EQ(extract(movie, movieName), 1);
        EXPECT_EQ(log(), std::string(soundName) + "\r\n");
        EXPECT_TRUE(std::filesystem::exists(out / soundName));
    }
}

TEST_F(ExSoundTest, FolderWithoutSeparatorPrefixesTheNamesAndTheLog)
{
    writeFile(in / "clip.swf", SwfWriter().tag(tags::DefineSound, sound(3, 2, {1})).end().fws());
    // The folder string is used as a plain prefix, so "x" followed by "Exlog.txt" makes
    // "xExlog.txt".
    ASSERT_EQ(ExSound((in / "clip.swf").c_str(), (out / "x").c_str()), 1);
    EXPECT_EQ(listing(out.path()), (std::vector<std::string>{"xExlog.txt", "xclip_SOUND3.MP3"}));
}

TEST_F(ExSoundTest, TheWalkStartsBehindTheRectangleAndStopsAtTheFirstEnd)
{
    // Field widths 0, 15 and 31: rectangles of 1, 9 and 17 bytes.
    for (const auto& rect : {ByteVector{0x00}, ByteVector{0x78, 0, 0, 0, 0, 0, 0, 0, 0}, concat({{0xF8}, ByteVector(16, 0xFF)})}) {
        SCOPED_TRACE(rect.size());
        SwfWriter movie;
        movie.rawFrameSize(rect)
            .tag(tags::DefineSound, sound(2, 2, {1}), true)  // long header with a small length
            .end()
            .tag(tags::DefineSound, sound(5, 2, {1}));
        writeFile(in / "clip.swf", movie.fws());
        ASSERT_EQ(ExSound((in / "clip.swf").c_str(), folderArg(out.path()).c_str()), 1);
        EXPECT_EQ(log(), "clip_SOUND2.MP3\r\n");
    }
}

TEST_F(ExSoundTest, NothingToExtractLeavesAnEmptyLog)
{
    // A log left over from an earlier run is replaced, not appended to.
    writeFile(out / "Exlog.txt", ByteVector{'o', 'l', 'd'});
    SwfWriter movie;
    movie.tag(tags::SetBackgroundColor, Bytes().rgb(1, 2, 3)).showFrame();
    EXPECT_EQ(extract(movie), 0);
    EXPECT_EQ(log(), "");
}

TEST_F(ExSoundTest, AFailureMidwayKeepsWhatWasWritten)
{
    SwfWriter movie;
    movie.tag(tags::DefineSound, sound(1, 2, {1})).tag(tags::SoundStreamHead, streamHead(2)).tag(tags::SoundStreamBlock, block({2}));
    ByteVector cut = movie.fws();
    // This tag header claims 50 bytes past the end of the file. The call still returns 1 because
    // SOUND1 was already written.
    const ByteVector pastEnd = tagHeader(tags::DefineSound, 50);
    cut.insert(cut.end(), pastEnd.begin(), pastEnd.end());
    writeFile(in / "clip.swf", cut);
    EXPECT_EQ(ExSound((in / "clip.swf").c_str(), folderArg(out.path()).c_str()), 1);
    EXPECT_EQ(log(), "clip_SOUND1.MP3\r\n");  // the pending stream is lost

    SwfWriter early;
    early.tag(tags::SoundStreamBlock, block({2}));
    ByteVector noEnd = early.fws();
    writeFile(in / "early.swf", noEnd);
    // The file ends before an End tag and before any sound file is written, so the result is 0 and
    // errno is EBADMSG.
    EXPECT_EQ(ExSound((in / "early.swf").c_str(), folderArg(out.path()).c_str()), 0);
    EXPECT_EQ(errno, EBADMSG);
    // A call that fails before its first file leaves the earlier call's log as it was.
    EXPECT_EQ(log(), "clip_SOUND1.MP3\r\n");
}

TEST_F(ExSoundTest, UnreadableInputOrMissingFolderWritesNothing)
{
    writeFile(in / "clip.swf", SwfWriter().tag(tags::DefineSound, sound(3, 2, {1})).end().fws());
    // Only the eight-byte header ("FWS", version 8, length 8) with no rectangle after it, which
    // both ExSound and ExPic reject.
    writeFile(in / "tiny.swf", ByteVector{'F', 'W', 'S', 8, 8, 0, 0, 0});
    EXPECT_EQ(ExSound((in / "clip.swf").c_str(), folderArg(out / "missing").c_str()), 0);
    EXPECT_EQ(ExSound((in / "none.swf").c_str(), folderArg(out.path()).c_str()), 0);
    EXPECT_EQ(ExSound((in / "tiny.swf").c_str(), folderArg(out.path()).c_str()), 0);
    EXPECT_EQ(ExPic((in / "tiny.swf").c_str(), folderArg(out.path()).c_str()), 0);
    EXPECT_TRUE(listing(out.path()).empty());
}

}  // namespace
}  // namespace kalvex::testing
