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
    ExtractionCommandsTest() { std::filesystem::create_directory(dir_ / "out"); }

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
    m.tag(tags::DefineBitsJPEG2, Bytes().u16(7).raw({0xFF, 0xD8, 1, 2}))
        .tag(tags::DefineSound, Bytes().u16(3).u8(2 << 4 | 0x0E).u32(4410).raw({9, 9, 9}))
        .showFrame()
        .end();
    const auto movie = put(m);

    const auto pictures = runCliWith({"pictures", movie, out()});
    EXPECT_EQ(pictures.status, kExitOk) << pictures.err;
    EXPECT_EQ(pictures.out, out() + "/clip_图像7.JPG\n");

    const auto sounds = runCliWith({"sounds", movie, out() + "/"});
    EXPECT_EQ(sounds.status, kExitOk) << sounds.err;
    EXPECT_EQ(sounds.out, out() + "/clip_SOUND3.MP3\n");
    EXPECT_TRUE(std::filesystem::exists(out() + "/clip_SOUND3.MP3"));
}

TEST_F(ExtractionCommandsTest, NothingFoundOrACompressedMovieFails)
{
    SwfWriter empty;
    empty.showFrame().end();
    const auto none = runCliWith({"pictures", put(empty), out()});
    EXPECT_EQ(none.status, kExitFailed);
    EXPECT_NE(none.err.find("no picture written"), std::string::npos) << none.err;

    const auto compressed = runCliWith({"sounds", put(empty, true), out()});
    EXPECT_EQ(compressed.status, kExitFailed);
    EXPECT_NE(compressed.err.find("is compressed"), std::string::npos) << compressed.err;

    EXPECT_EQ(runCliWith({"pictures", put(empty)}).status, kExitUsage);
}

}  // namespace
}  // namespace lumigrab::cli
