/*
 * Tests the thumbnail command. One test launches it the way a desktop file manager would: it reads
 * the Exec line of lumigrab-cli.thumbnailer, fills in %s, %u and %o, and runs the built program in
 * a child process. movie builds a compressed movie of a chosen size whose blue stage turns red
 * from frame two, so a pixel's colour tells which frame was captured. The other test checks that
 * the longer side gets the size, the default size, and which failures exit as usage errors.
 */
#include "cli_runner.h"

#include "codecs/bitmap.h"
#include "swf_shapes.h"
#include "swf_writer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace lumigrab::cli {
namespace {

using testing::ByteVector;
using testing::Bytes;
using testing::SwfWriter;

// A blue stage of three frames, covered in red from the second.
ByteVector movie(int width = 800, int height = 600)
{
    testing::ShapeBody shape;
    const auto red = shape.fill(Bytes().u8(0x00).rgba(255, 0, 0, 255));
    // The red shape traces the whole stage, so once placed it covers every pixel.
    shape.moveTo(0, 0).fill1(red).lineTo(width, 0).lineTo(width, height).lineTo(0, height).lineTo(0, 0);
    SwfWriter m;
    m.frameSize(0, width, 0, height)
        .tag(testing::tags::SetBackgroundColor, Bytes().rgb(0, 0, 255))
        .tag(testing::tags::DefineShape3, shape.body(1, 0, width, 0, height))
        .showFrame()
        .tag(testing::tags::PlaceObject2, Bytes().u8(0x02).u16(1).u16(1))
        .showFrame()
        .showFrame()
        .end();
    return m.cws();
}

// The Exec line of the thumbnailer entry, split into words as a file manager splits it.
std::vector<std::string> execWords()
{
    std::ifstream entry(LUMIGRAB_CLI_SOURCE_DIR "/lumigrab-cli.thumbnailer");
    std::vector<std::string> words;
    for (std::string line; std::getline(entry, line);) {
        if (!line.starts_with("Exec=")) continue;
        std::istringstream split(line.substr(5));
        // The words are split on whitespace only, with no quoting rules. Every Exec= line found
        // adds its words to the list.
        for (std::string word; split >> word;) words.push_back(word);
    }
    return words;
}

// Returns the child's exit status. It gives -1 when fork or waitpid fails or the child ends by a
// signal, and 127 when execv cannot start the program.
int runProgram(const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    // In the child, _exit after a failed execv skips the parent's exit handlers and the flushing
    // of buffers duplicated by fork.
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(Thumbnail, TheThumbnailerEntrysCommandWritesAPngOfTheAskedSize)
{
    const testing::TempDir dir;
    // A name a file manager has to escape in the URI.
    testing::writeFile(dir / "片头 100%.swf", movie());
    // The file name is percent-encoded, with its space as %20 and its percent sign as %25. The
    // command must decode it back to reach the file.
    const std::string uri = "file://" + (dir / "").string() + "%E7%89%87%E5%A4%B4%20100%25.swf";
    const std::string output = (dir / "thumb.png").string();

    std::vector<std::string> words = execWords();
    ASSERT_EQ(words, (std::vector<std::string>{"lumigrab-cli", "thumbnail", "-s", "%s", "%u", "%o"}));
    words[0] = LUMIGRAB_CLI_PATH;
    for (auto& w : words) {
        if (w == "%s") w = "128";
        if (w == "%u") w = uri;
        if (w == "%o") w = output;
    }
    ASSERT_EQ(runProgram(words), 0);

    const codecs::Bitmap png = codecs::decodeImageData(testing::readFile(output));
    EXPECT_EQ(png.width, 128);
    // An 800×600 stage with the longer side at 128 gives 600 × 128 / 800 = 96.
    EXPECT_EQ(png.height, 96);
    // A third into the movie: its second frame, red.
    EXPECT_EQ(png.pixels.at(0), 0xFFFF0000u);
}

TEST(Thumbnail, TheLongerSideGetsTheSizeAndFailuresSaySo)
{
    const testing::TempDir dir;
    testing::writeFile(dir / "tall.swf", movie(600, 800));
    const std::string output = (dir / "tall.png").string();
    const auto run = runCliWith({"thumbnail", "--size", "64", (dir / "tall.swf").string(), output});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    const codecs::Bitmap png = codecs::decodeImageData(testing::readFile(output));
    // 600×800 with the longer side at 64 gives 600 × 64 / 800 = 48.
    EXPECT_EQ(png.width, 48);
    EXPECT_EQ(png.height, 64);
    EXPECT_EQ(runCliWith({"thumbnail", (dir / "tall.swf").string(), (dir / "default.png").string()}).status, kExitOk);
    EXPECT_EQ(codecs::decodeImageData(testing::readFile(dir / "default.png")).height, 256);

    const auto missing = runCliWith({"thumbnail", (dir / "gone.swf").string(), output});
    // A missing input is a failed run, not a usage error, and the message names the file.
    EXPECT_EQ(missing.status, kExitFailed);
    EXPECT_NE(missing.err.find("gone.swf"), std::string::npos) << missing.err;
    // The usage errors are: a non-file URI scheme, a file URI with a host, a broken percent
    // escape, size 0, and a missing output argument.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"thumbnail", "http://host/a.swf", output},
             {"thumbnail", "file://host/a.swf", output},
             {"thumbnail", "file:///a%2.swf", output},
             {"thumbnail", "-s", "0", "a.swf", output},
             {"thumbnail", "a.swf"}}) {
        EXPECT_EQ(runCliWith(args).status, kExitUsage) << args[1];
    }
}

}  // namespace
}  // namespace lumigrab::cli
