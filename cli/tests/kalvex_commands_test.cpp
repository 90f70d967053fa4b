/*
 * Drives the compress, decompress and exe2swf commands through runCliWith against files in a
 * per-test temporary folder. Each test checks the exit status, the output path printed on stdout,
 * the bytes written and the reason given on stderr. movie() rebuilds the same small uncompressed
 * movie each time, so its fws() and cws() forms can be compared byte for byte after a command has
 * run.
 */
#include "cli_runner.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

namespace lumigrab::cli {
namespace {

using testing::ByteVector;
using testing::SwfWriter;

// Each call builds the same tags, so tests compare written files against a fresh movie() instead
// of keeping one around.
SwfWriter movie()
{
    SwfWriter m;
    m.version(8).frameSize(0, 800, 0, 600).showFrame().end();
    return m;
}

class KalvexCommandsTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Writes the bytes under the temp folder and returns the full path as a string, ready to pass
    // as a command operand.
    std::string put(const std::string& name, const ByteVector& bytes) const
    {
        testing::writeFile(dir_ / name, bytes);
        return path(name);
    }

    testing::TempDir dir_;
};

TEST_F(KalvexCommandsTest, DecompressIntoAFolderOrInPlace)
{
    const auto cws = put("clip.swf", movie().cws());
    std::filesystem::create_directory(dir_ / "out");

    // With a folder as the second operand, the result keeps the input's file name inside that
    // folder, and the printed line is the new path.
    const auto into = runCliWith({"decompress", cws, path("out")});
    EXPECT_EQ(into.status, kExitOk) << into.err;
    EXPECT_EQ(into.out, path("out/clip.swf") + "\n");
    EXPECT_EQ(testing::readFile(path("out/clip.swf")), movie().fws());

    // With one operand, the compressed file itself is overwritten with its uncompressed form.
    const auto inPlace = runCliWith({"decompress", cws});
    EXPECT_EQ(inPlace.status, kExitOk) << inPlace.err;
    EXPECT_EQ(inPlace.out, cws + "\n");
    EXPECT_EQ(testing::readFile(cws), movie().fws());
}

TEST_F(KalvexCommandsTest, CompressThenDecompressGivesTheMovieBackWithItsVersion)
{
    const auto fws = put("clip.swf", movie().fws());
    std::filesystem::create_directory(dir_ / "out");
    // The folder operand ends in a slash here, and it must still resolve to out/clip.swf.
    ASSERT_EQ(runCliWith({"compress", fws, path("out") + "/"}).status, kExitOk);
    // A compressed movie starts with 'C' where the uncompressed one starts with 'F'.
    EXPECT_EQ(testing::readFile(path("out/clip.swf")).at(0), 'C');
    ASSERT_EQ(runCliWith({"decompress", path("out/clip.swf")}).status, kExitOk);
    EXPECT_EQ(testing::readFile(path("out/clip.swf")), movie().fws());
}

TEST_F(KalvexCommandsTest, FailuresSayWhyAndExitWith1)
{
    const auto fws = put("plain.swf", movie().fws());
    const auto notCompressed = runCliWith({"decompress", fws});
    EXPECT_EQ(notCompressed.status, kExitFailed);
    EXPECT_NE(notCompressed.err.find("does not start with \"CWS\""), std::string::npos) << notCompressed.err;
    // A refused decompress must leave its input untouched.
    EXPECT_EQ(testing::readFile(fws), movie().fws());

    // A destination folder that doesn't exist is an error; it is not created.
    const auto noFolder = runCliWith({"compress", fws, path("nowhere")});
    EXPECT_EQ(noFolder.status, kExitFailed);
    EXPECT_NE(noFolder.err.find("does not exist"), std::string::npos) << noFolder.err;

    // The missing-file message carries the system's own error text.
    const auto missing = runCliWith({"decompress", path("gone.swf"), dir_.path().string()});
    EXPECT_EQ(missing.status, kExitFailed);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;

    // 100 filler bytes with no movie and no trailer appended; the command must leave no output
    // file behind.
    const auto noMovie = runCliWith({"exe2swf", put("player.exe", ByteVector(100, 0x90)), path("movie.swf")});
    EXPECT_EQ(noMovie.status, kExitFailed);
    EXPECT_NE(noMovie.err.find("holds no movie"), std::string::npos) << noMovie.err;
    EXPECT_FALSE(std::filesystem::exists(path("movie.swf")));
}

TEST_F(KalvexCommandsTest, Exe2SwfWritesTheAppendedMovie)
{
    const ByteVector m = movie().fws();
    // Builds a player file as 300 filler bytes, then the movie, then an 8-byte trailer of a 32-bit
    // marker and the movie's length. The test expects exe2swf to recover exactly m from this
    // layout.
    ByteVector exe(300, 0x90);
    exe.insert(exe.end(), m.begin(), m.end());
    const ByteVector trailer = testing::Bytes().u32(0xFA123456).u32(static_cast<std::uint32_t>(m.size()));
    exe.insert(exe.end(), trailer.begin(), trailer.end());
    const auto run = runCliWith({"exe2swf", put("player.exe", exe), path("movie.swf")});
    EXPECT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(run.out, path("movie.swf") + "\n");
    EXPECT_EQ(testing::readFile(path("movie.swf")), m);
}

TEST_F(KalvexCommandsTest, WrongOperandCountsAreUsageErrors)
{
    // Too few operands for decompress and exe2swf, or too many for compress, give the usage exit
    // code.
    EXPECT_EQ(runCliWith({"decompress"}).status, kExitUsage);
    EXPECT_EQ(runCliWith({"compress", "a", "b", "c"}).status, kExitUsage);
    EXPECT_EQ(runCliWith({"exe2swf", "a"}).status, kExitUsage);
}

}  // namespace
}  // namespace lumigrab::cli
