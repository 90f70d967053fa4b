/*
 * Runs the render and thumbnail commands on small generated movies and checks the images by
 * reading header fields directly. For PNG, width and height are big-endian words at offsets 16 and
 * 20. For BMP, width and height are little-endian words at 18 and 22, with the pixel data offset
 * at 10. The fixture gives each test a temp folder with an empty out folder; put writes inputs
 * there and out builds output paths. Tests cover folders of movies, sizing, backgrounds, failures,
 * repair warnings, script-driven ticks and output naming.
 */
#include "cli_runner.h"

#include "swf_actions.h"
#include "swf_shapes.h"
#include "swf_writer.h"

#include <gtest/gtest.h>

namespace lumigrab::cli {
namespace {

using testing::ByteVector;
using testing::Bytes;
using testing::SwfWriter;

// A 40 x 30 stage in blue with nothing on it.
ByteVector blueMovie()
{
    // 800 × 600 twips at 20 twips per pixel gives the 40 × 30 stage.
    SwfWriter m;
    m.frameSize(0, 800, 0, 600).tag(testing::tags::SetBackgroundColor, Bytes().rgb(0, 0, 255)).showFrame().end();
    return m.fws();
}

std::uint32_t le32(const ByteVector& b, std::size_t at)
{
    // Bytes are promoted to int before shifting. The top byte is widened to uint32 first, so a
    // value of 0x80 or more doesn't shift into the sign bit.
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t{b.at(at + 3)} << 24;
}

std::uint32_t be32(const ByteVector& b, std::size_t at)
{
    // The same widening applies to the top byte, which here is the first one.
    return std::uint32_t{b.at(at)} << 24 | b.at(at + 1) << 16 | b.at(at + 2) << 8 | b.at(at + 3);
}

class RenderCommandTest : public ::testing::Test {
protected:
    RenderCommandTest() { std::filesystem::create_directory(dir_ / "out"); }

    std::string put(const std::string& name, const ByteVector& bytes) const
    {
        testing::writeFile(dir_ / name, bytes);
        return (dir_ / name).string();
    }
    // With no name, this gives the out folder itself.
    std::string out(const std::string& name = "") const { return (dir_ / "out" / name).string(); }

    testing::TempDir dir_;
};

TEST_F(RenderCommandTest, RendersEveryMovieIntoTheFolderInParallel)
{
    // Options come first here, and the movie operands follow them.
    std::vector<std::string> args{"render", "--out", out(), "--jobs", "2"};
    for (const char* name : {"a.swf", "b.final.swf", "c.swf", "d.swf"}) args.push_back(put(name, blueMovie()));
    const auto run = runCliWith(args);
    EXPECT_EQ(run.status, kExitOk) << run.err;
    // stderr must start with the summary line, whose time part varies.
    EXPECT_EQ(run.err.rfind("rendered 4 of 4 movies in ", 0), 0u) << run.err;
    for (const char* name : {"a.png", "b.final.png", "c.png", "d.png"}) {
        const ByteVector png = testing::readFile(out(name));
        // Each PNG is the 40 × 30 stage. Only the .swf ending is removed, so b.final.swf gives
        // b.final.png.
        EXPECT_EQ(be32(png, 16), 40u) << name;
        EXPECT_EQ(be32(png, 20), 30u) << name;
        EXPECT_NE(run.out.find(out(name) + "\n"), std::string::npos) << name;
    }
}

TEST_F(RenderCommandTest, SizeZoomFormatAndBackground)
{
    const auto movie = put("clip.swf", blueMovie());
    // --width 20 keeps the stage's 4:3 proportions, and --zoom scales the result. -o names a
    // single file, and its .bmp extension picks the format.
    const auto run = runCliWith({"render", movie, "--width", "20", "--zoom", "1.5", "--background", "00ff00", "-o", out("x.bmp")});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    const ByteVector bmp = testing::readFile(out("x.bmp"));
    ASSERT_EQ(bmp.at(0), 'B');
    EXPECT_EQ(le32(bmp, 18), 30u);  // 20 x 1.5
    EXPECT_EQ(le32(bmp, 22), 22u);  // 15 (the stage's proportions) x 1.5, truncated
    // The pixel data offset is read from byte 10. BMP stores blue, green, red, so the first
    // pixel's bytes 0, 255, 0 are the green background.
    EXPECT_EQ(ByteVector(bmp.begin() + le32(bmp, 10), bmp.begin() + le32(bmp, 10) + 3), (ByteVector{0, 255, 0}));

    ASSERT_EQ(runCliWith({"render", movie, "-o", out("y.bmp")}).status, kExitOk);
    const ByteVector own = testing::readFile(out("y.bmp"));
    // With no --background, the movie's own blue is used: 255, 0, 0 in blue-green-red order.
    EXPECT_EQ(ByteVector(own.begin() + le32(own, 10), own.begin() + le32(own, 10) + 3), (ByteVector{255, 0, 0}));
}

TEST_F(RenderCommandTest, RenderAndThumbnailSizeTheStageByOneRule)
{
    // A stage of 10 x 10 twips is half a pixel: both draw one pixel, as the frame renderer
    // component does. One with no width draws in neither.
    const auto stageOf = [](std::int32_t width) {
        SwfWriter m;
        m.frameSize(0, width, 0, 10).showFrame().end();
        return m.fws();
    };
    // A stage 10 twips wide and high, which is half a pixel.
    const auto tiny = put("tiny.swf", stageOf(10));
    const auto flat = put("flat.swf", stageOf(0));
    const auto rendered = runCliWith({"render", tiny, "--out", out()});
    ASSERT_EQ(rendered.status, kExitOk) << rendered.err;
    const ByteVector png = testing::readFile(out("tiny.png"));
    EXPECT_EQ(be32(png, 16), 1u);
    EXPECT_EQ(be32(png, 20), 1u);
    const auto thumb = runCliWith({"thumbnail", tiny, out("thumb.png"), "--size", "64"});
    ASSERT_EQ(thumb.status, kExitOk) << thumb.err;
    // --size 64 makes the thumbnail 64 pixels wide.
    EXPECT_EQ(be32(testing::readFile(out("thumb.png")), 16), 64u);
    // A zero-width stage fails both commands.
    EXPECT_EQ(runCliWith({"render", flat, "--out", out()}).status, kExitFailed);
    EXPECT_EQ(runCliWith({"thumbnail", flat, out("flat.png")}).status, kExitFailed);
}

TEST_F(RenderCommandTest, FailedMoviesAreListedWithTheirReason)
{
    const auto good = put("good.swf", blueMovie());
    // Eleven text bytes that are not a movie.
    const auto bad = put("bad.swf", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'});
    // good.SWF would make the same good.png as good.swf, so it is refused as a clash.
    const auto twin = put("good.SWF", blueMovie());
    // With one job, good.swf is the movie that gets good.png, and its twin is the one reported.
    const auto run = runCliWith({"render", good, bad, twin, (dir_ / "gone.swf").string(), "--out", out(), "--jobs", "1"});
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_EQ(run.out, out("good.png") + "\n");
    EXPECT_NE(run.err.find("rendered 1 of 4 movies"), std::string::npos) << run.err;
    // The failure list starts after "; 3 failed:", with each movie on its own indented line: path
    // first, then its reason.
    EXPECT_NE(run.err.find("; 3 failed:\n  " + bad + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("  " + twin + ": its images would overwrite those of " + good),
              std::string::npos)
        << run.err;
    // The missing file is the fourth failure.
    EXPECT_NE(run.err.find("gone.swf: "), std::string::npos) << run.err;
}

TEST_F(RenderCommandTest, AMovieReadWithRepairsIsDrawnWithOneWarningLine)
{
    SwfWriter m;
    m.frameSize(0, 800, 0, 600).tag(testing::tags::SetBackgroundColor, Bytes().rgb(0, 0, 255)).showFrame();
    // Frame 1 adds a PlaceObject3 tag, and the test expects reading this movie to need a repair.
    m.tag(testing::tags::PlaceObject3, Bytes().u8(0x06).u8(0x02).u16(1).u16(1).matrix(0, 0)).showFrame().end();
    const ByteVector whole = m.fws();
    const auto repaired = put("repaired.swf", whole);
    // The same movie with its last 4 bytes cut off.
    const auto cut = put("cut.swf", ByteVector(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() - 4)));
    for (const auto& movie : {repaired, cut}) {
        SCOPED_TRACE(movie);
        // Each movie is tried both ways: a single frame to a file, and a frame list into a folder.
        for (const auto& asked : {std::vector<std::string>{"--frame", "1", "-o", out("one.png")},
                                  std::vector<std::string>{"--frames", "0-1", "--out", out()}}) {
            std::vector<std::string> args{"render", movie};
            args.insert(args.end(), asked.begin(), asked.end());
            const auto run = runCliWith(args);
            EXPECT_EQ(run.status, kExitOk) << run.err;
            // The warning must start stderr and appear only once, even when two frames are
            // rendered.
            const std::string line = "lumigrab-cli: warning: " + movie + ": read with ";
            ASSERT_EQ(run.err.find(line), 0u) << run.err;
            EXPECT_EQ(run.err.find(line, 1), std::string::npos) << run.err;
        }
    }
    // A movie that needs no repair gives no warning at all.
    EXPECT_EQ(runCliWith({"render", put("blue.swf", blueMovie()), "-o", out("blue.png")}).err.find("warning"), std::string::npos);
}

// Frame 0 stops the main timeline; frame 1 puts a red square on the stage.
ByteVector stopOnFirstFrame()
{
    SwfWriter m;
    m.frameSize(0, 800, 0, 600).tag(testing::tags::SetBackgroundColor, Bytes().rgb(0, 0, 255));
    testing::ShapeBody s;
    // A solid red fill over a 400 × 400 twip rectangle, which is 20 × 20 pixels.
    s.fill1(s.fill(Bytes().u8(0x00).rgb(255, 0, 0))).rect(0, 0, 400, 400);
    m.tag(testing::tags::DefineShape, s.body(1, 0, 400, 0, 400));
    m.tag(testing::tags::DoAction, testing::Actions().op(0x07).body()).showFrame();
    // Flags 0x06 say that a character id and a matrix follow; then come depth 1 and character 1,
    // placed at the origin.
    m.tag(testing::tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0)).showFrame().end();
    return m.fws();
}

TEST_F(RenderCommandTest, TicksPlayTheMovieAsItsScriptsSayAndFramesGoOnRegardless)
{
    const auto movie = put("stops.swf", stopOnFirstFrame());
    // --frame renders a timeline frame as it stands; --ticks plays the movie for that many ticks
    // and runs its scripts.
    for (const auto& [args, file] : {std::pair{std::vector<std::string>{"--frame", "0"}, "f0.bmp"},
                                     std::pair{std::vector<std::string>{"--frame", "1"}, "f1.bmp"},
                                     std::pair{std::vector<std::string>{"--ticks", "2"}, "t2.bmp"}}) {
        std::vector<std::string> command{"render", movie, "-o", out(file)};
        command.insert(command.end(), args.begin(), args.end());
        const auto run = runCliWith(command);
        ASSERT_EQ(run.status, kExitOk) << run.err;
    }
    // After 2 ticks the stop has kept the movie on frame 0, so the image equals frame 0 and not
    // frame 1 with its red square.
    EXPECT_EQ(testing::readFile(out("t2.bmp")), testing::readFile(out("f0.bmp")));
    EXPECT_NE(testing::readFile(out("t2.bmp")), testing::readFile(out("f1.bmp")));

    // A tick list writes one file per tick into out/list. The tick numbers are padded to the
    // widest one, giving 01 and 10.
    const auto list = runCliWith({"render", movie, "--ticks", "1,10", "--format", "bmp", "--out", out("list")});
    ASSERT_EQ(list.status, kExitOk) << list.err;
    // Even 10 ticks in, the movie is still on frame 0.
    EXPECT_EQ(testing::readFile(out("list/stops_01.bmp")), testing::readFile(out("f0.bmp")));
    EXPECT_EQ(testing::readFile(out("list/stops_10.bmp")), testing::readFile(out("f0.bmp")));
}

TEST_F(RenderCommandTest, OutMakesItsFolderWithItsParents)
{
    // --out creates both new and deeper.
    const auto run = runCliWith({"render", put("a.swf", blueMovie()), "--out", out("new/deeper")});
    EXPECT_EQ(run.status, kExitOk) << run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(out("new/deeper/a.png")));

    testing::writeFile(out("file"), ByteVector{'x'});
    // A regular file in the path blocks making the folder, and that fails the run.
    const auto blocked = runCliWith({"render", put("a.swf", blueMovie()), "--out", out("file/sub")});
    EXPECT_EQ(blocked.status, kExitFailed);
    EXPECT_NE(blocked.err.find("cannot make the output folder"), std::string::npos) << blocked.err;
    // --out with no movie is a usage error.
    EXPECT_EQ(runCliWith({"render", "--out", out()}).status, kExitUsage);
}

TEST_F(RenderCommandTest, MoviesThatDifferAfterADotKeepTheirOwnImages)
{
    const auto v13 = put("intro v1.3.swf", blueMovie());
    const auto v14 = put("intro v1.4.SWF", blueMovie());
    // Only the .swf or .SWF ending is removed, so ".3" and ".4" keep the two images apart.
    const auto run = runCliWith({"render", v13, v14, "--out", out("images"), "--jobs", "1"});
    EXPECT_EQ(run.status, kExitOk) << run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(out("images/intro v1.3.png")));
    EXPECT_TRUE(std::filesystem::is_regular_file(out("images/intro v1.4.png")));
}

}  // namespace
}  // namespace lumigrab::cli
