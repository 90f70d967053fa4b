/*
 * Exercises the pictures and sounds commands on movies built in memory. The cases cover the list
 * of written files they print, failure when nothing is written, compressed input read without
 * being rewritten, and folder input mirrored into subfolders of the output. Each test writes its
 * movie as clip.swf into a fresh temporary folder, whose out subfolder receives the extracted
 * files.
 */
#include "cli_runner.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

namespace lumigrab::cli {
namespace {

using testing::ByteVector;
using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;

class ExtractionCommandsTest : public ::testing::Test {
protected:
    // The out folder must exist before any run, because the tests pass it as the destination.
    ExtractionCommandsTest() { std::filesystem::create_directory(dir_ / "out"); }

    // Every call overwrites the same clip.swf, so extracted file names start with clip_.
    std::string put(const SwfWriter& m, bool compressed = false) const
    {
        testing::writeFile(dir_ / "clip.swf", compressed ? m.cws() : m.fws());
        return (dir_ / "clip.swf").string();
    }
    std::string out() const { return (dir_ / "out").string(); }

    testing::TempDir dir_;
};

TEST_F(ExtractionCommandsTest, ListsTheFilesWritten)
{
    SwfWriter m;
    // Ids 7 and 3 reappear in the file names the commands print.
    m.tag(tags::DefineBitsJPEG2, Bytes().u16(7).raw({0xFF, 0xD8, 1, 2}))
        .tag(tags::DefineSound, Bytes().u16(3).u8(2 << 4 | 0x0E).u32(4410).raw({9, 9, 9}))
        .showFrame()
        .end();
    const auto movie = put(m);

    const auto pictures = runCliWith({"pictures", movie, out()});
    EXPECT_EQ(pictures.status, kExitOk) << pictures.err;
    // The printed path is the output folder, then clip_, a label and id 7.
    EXPECT_EQ(pictures.out, out() + "/clip_图像7.JPG\n");

    // A trailing slash on the output folder does not double the separator in the printed path.
    const auto sounds = runCliWith({"sounds", movie, out() + "/"});
    EXPECT_EQ(sounds.status, kExitOk) << sounds.err;
    EXPECT_EQ(sounds.out, out() + "/clip_SOUND3.MP3\n");
    EXPECT_TRUE(std::filesystem::exists(out() + "/clip_SOUND3.MP3"));
}

TEST_F(ExtractionCommandsTest, NothingFoundFailsWithoutAnEarlierMoviesFiles)
{
    SwfWriter one;
    one.tag(tags::DefineBitsJPEG2, Bytes().u16(7).raw({0xFF, 0xD8, 1, 2})).showFrame().end();
    // A first run writes a file into out, so the failing runs below can show that they do not list
    // it again.
    ASSERT_EQ(runCliWith({"pictures", put(one), out()}).status, kExitOk);

    SwfWriter empty;
    empty.showFrame().end();
    const auto none = runCliWith({"pictures", put(empty), out()});
    EXPECT_EQ(none.status, kExitFailed);
    EXPECT_NE(none.err.find("no picture written"), std::string::npos) << none.err;

    const auto unreadable = runCliWith({"pictures", (dir_ / "gone.swf").string(), out()});
    EXPECT_EQ(unreadable.status, kExitFailed);
    // A missing movie prints nothing on stdout, not even files an earlier run left in the same
    // folder.
    EXPECT_EQ(unreadable.out, "") << "the log of the run before lists no file of this one";

    // Without an output folder, pictures is a usage error.
    EXPECT_EQ(runCliWith({"pictures", put(empty)}).status, kExitUsage);
}

TEST_F(ExtractionCommandsTest, CompressedMoviesAreInflatedInMemoryAndLeftAlone)
{
    SwfWriter m;
    m.tag(tags::DefineBitsJPEG2, Bytes().u16(7).raw({0xFF, 0xD8, 1, 2}))
        .tag(tags::DefineSound, Bytes().u16(3).u8(2 << 4 | 0x0E).u32(4410).raw({9, 9, 9}))
        .showFrame()
        .end();
    // Both compressed forms must give the same picture bytes and the same sound files as the
    // uncompressed movie.
    for (const auto& bytes : {m.cws(), m.zws()}) {
        testing::writeFile(dir_ / "clip.swf", bytes);
        const auto movie = (dir_ / "clip.swf").string();
        const auto pictures = runCliWith({"pictures", movie, out()});
        EXPECT_EQ(pictures.status, kExitOk) << pictures.err;
        EXPECT_EQ(pictures.out, out() + "/clip_图像7.JPG\n");
        EXPECT_EQ(testing::readFile(out() + "/clip_图像7.JPG"), (ByteVector{0xFF, 0xD8, 1, 2}));
        const auto sounds = runCliWith({"sounds", "--wav", movie, out()});
        EXPECT_EQ(sounds.status, kExitOk) << sounds.err;
        // With --wav, the one sound prints two paths, in this order.
        EXPECT_EQ(sounds.out, out() + "/clip_SOUND3.MP3\n" + out() + "/clip_SOUND3_playable.mp3\n");
        EXPECT_EQ(testing::readFile(movie), bytes) << "the movie is never rewritten";
    }

    // A CWS header followed by bytes that are not zlib data. The error names the file and the
    // inflation failure.
    testing::writeFile(dir_ / "clip.swf", ByteVector{'C', 'W', 'S', 9, 40, 0, 0, 0, 1, 2, 3});
    const auto damaged = runCliWith({"pictures", (dir_ / "clip.swf").string(), out()});
    EXPECT_EQ(damaged.status, kExitFailed);
    EXPECT_NE(damaged.err.find("clip.swf: compressed movie: corrupt zlib data"), std::string::npos) << damaged.err;
}

TEST_F(ExtractionCommandsTest, FoldersGiveTheirMoviesIntoMirroredSubfolders)
{
    SwfWriter m;
    m.tag(tags::DefineBitsJPEG2, Bytes().u16(7).raw({0xFF, 0xD8, 1, 2})).showFrame().end();
    std::filesystem::create_directories(dir_ / "in/sub");
    // One compressed movie and one uncompressed movie; the second sits in a subfolder and has an
    // upper-case extension. Both are found with -r.
    testing::writeFile(dir_ / "in/a.swf", m.cws());
    testing::writeFile(dir_ / "in/sub/b.SWF", m.fws());
    const auto run = runCliWith({"pictures", "-r", (dir_ / "in").string(), out()});
    EXPECT_EQ(run.status, kExitOk) << run.err;
    // The subfolder reappears under the output folder, and a's file is listed before sub/b's.
    EXPECT_EQ(run.out, out() + "/a_图像7.JPG\n" + out() + "/sub/b_图像7.JPG\n");
    // A folder without an output folder is a usage error for sounds, and an empty folder fails
    // with a message about finding no movie.
    EXPECT_EQ(runCliWith({"sounds", (dir_ / "in").string()}).status, kExitUsage);
    std::filesystem::create_directory(dir_ / "empty");
    const auto none = runCliWith({"sounds", (dir_ / "empty").string(), out()});
    EXPECT_EQ(none.status, kExitFailed);
    EXPECT_NE(none.err.find("no movie"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace lumigrab::cli
