/*
 * Unit tests for render option parsing and image file naming, called directly without the CLI
 * runner. parse sends the arguments through parseArguments with the render option table, then
 * through parseRenderOptions. It passes 4, which the Defaults test sees as the job count when
 * --jobs is absent. Bad combinations must throw UsageError, and scaledSide's truncation and
 * out-of-range case are checked with worked values.
 */
#include "image_file_name.h"
#include "render_options.h"

#include <gtest/gtest.h>

namespace lumigrab::cli {
namespace {

using codecs::ImageFormat;

RenderOptions parse(std::vector<std::string> args)
{
    return parseRenderOptions(parseArguments(args, kRenderOptionDefs), 4);
}

TEST(ImageFileName, TheMovieNameLessItsSwfExtension)
{
    // Only a final .swf, in any case, is dropped, and only when a name comes before it. So ".swf"
    // alone, "noext" and "clip.swf.bak" keep their whole name before the new extension.
    EXPECT_EQ(makeImageFileName("clip.swf", "jpg"), "clip.jpg");
    EXPECT_EQ(makeImageFileName("my.movie.swf", "png"), "my.movie.png");
    EXPECT_EQ(makeImageFileName("intro v1.3.swf", "png"), "intro v1.3.png");
    EXPECT_EQ(makeImageFileName("intro v1.4.Swf", "png"), "intro v1.4.png");
    EXPECT_EQ(makeImageFileName("noext", "gif"), "noext.gif");
    EXPECT_EQ(makeImageFileName("clip.swf.bak", "gif"), "clip.swf.bak.gif");
    EXPECT_EQ(makeImageFileName(".swf", "gif"), ".swf.gif");
    EXPECT_EQ(makeImageFileName("影片.SWF", "bmp"), "影片.bmp");
    // libraryBaseName stops at "intro v1", unlike the image name "intro v1.3.png".
    EXPECT_EQ(libraryBaseName("intro v1.3.swf"), "intro v1");
}

TEST(RenderOptions, Defaults)
{
    const RenderOptions o = parse({"a.swf", "b.swf"});
    EXPECT_EQ(o.movies.size(), 2u);
    EXPECT_EQ(o.frame, 0);
    // Width and background stay unset unless they are given, and output goes to the current
    // folder.
    EXPECT_FALSE(o.width);
    EXPECT_EQ(o.zoom, 1.0);
    EXPECT_EQ(o.format, ImageFormat::Png);
    EXPECT_FALSE(o.background);
    EXPECT_EQ(o.outDir, ".");
    EXPECT_EQ(o.jobs, 4);
    EXPECT_EQ(o.edges, render::Edges::Smooth);
}

TEST(RenderOptions, FormatBackgroundAndOutput)
{
    // The -o extension picks the format case-insensitively, with JPEG meaning Jpg. --format wins
    // over the extension, and no extension means PNG.
    EXPECT_EQ(parse({"a.swf", "-o", "x.JPEG"}).format, ImageFormat::Jpg);
    EXPECT_EQ(parse({"a.swf", "-o", "x.jpg", "--format", "gif"}).format, ImageFormat::Gif);
    EXPECT_EQ(parse({"a.swf", "-o", "x"}).format, ImageFormat::Png);
    // Six hex digits give an opaque colour. "movie" leaves the background unset, and --transparent
    // gives all-zero RGBA.
    EXPECT_EQ(parse({"a.swf", "--background", "ff8000"}).background, (swf::Rgba{255, 128, 0, 255}));
    EXPECT_FALSE(parse({"a.swf", "--background", "movie"}).background);
    EXPECT_EQ(parse({"a.swf", "--transparent"}).background, (swf::Rgba{0, 0, 0, 0}));
    EXPECT_EQ(parse({"a.swf", "--edges", "crisp"}).edges, render::Edges::Crisp);
    const RenderOptions o = parse({"a.swf", "--frame", "5", "--width", "100", "--zoom", "2.5", "--out", "d", "--jobs", "1"});
    EXPECT_EQ(o.frame, 5);
    EXPECT_EQ(o.width, 100);
    EXPECT_FALSE(o.height);
    EXPECT_EQ(o.zoom, 2.5);
    EXPECT_EQ(o.outDir, "d");
    EXPECT_EQ(o.jobs, 1);
}

TEST(RenderOptions, ContradictionsAreUsageErrors)
{
    // The cases, in order: no movie; two movies into one -o file; -o together with --out; an
    // unknown format; JPEG with a transparent background; transparent plus a colour; three-digit
    // and non-hex colours; a negative frame; zero zoom or jobs; quality above 100; an unknown edge
    // mode; ticks with --frame or --frames; and a tick range into one file.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"a.swf", "b.swf", "-o", "x.png"},
        {"a.swf", "-o", "x.png", "--out", "d"},
        {"a.swf", "--format", "tiff"},
        {"a.swf", "--format", "jpg", "--transparent"},
        {"a.swf", "--transparent", "--background", "ffffff"},
        {"a.swf", "--background", "fff"},
        {"a.swf", "--background", "gg0000"},
        {"a.swf", "--frame", "-1"},
        {"a.swf", "--zoom", "0"},
        {"a.swf", "--jobs", "0"},
        {"a.swf", "--quality", "101"},
        {"a.swf", "--edges", "sharp"},
        {"a.swf", "--ticks", "5", "--frame", "2"},
        {"a.swf", "--ticks", "5", "--frames", "all"},
        {"a.swf", "--ticks", "1-3", "-o", "x.png"},
    };
    // PrintToString shows which argument list failed to throw.
    for (const auto& args : cases) EXPECT_THROW(parse(args), UsageError) << ::testing::PrintToString(args);
}

TEST(RenderOptions, TicksAreAscendingOnceEachAndOneMayGoToAFile)
{
    // Ranges expand, and the list is sorted with the repeated 3 kept once: "9,2-4,3" gives 2, 3,
    // 4, 9.
    EXPECT_EQ(parse({"a.swf", "--ticks", "9,2-4,3"}).ticks, (std::vector<int>{2, 3, 4, 9}));
    const RenderOptions one = parse({"a.swf", "--ticks", "30", "-o", "x.png"});
    EXPECT_EQ(one.ticks, std::vector<int>{30});
    // A single tick with -o goes to that one file; two ticks need a file per image.
    EXPECT_FALSE(filePerImage(one));
    EXPECT_TRUE(filePerImage(parse({"a.swf", "--ticks", "1,30"})));
}

TEST(RenderOptions, ScaledSideTruncatesTheExactProduct)
{
    // 0.6 as a double is a little under 0.6, so 595 × 0.6 is just under 357 and truncates to 356.
    EXPECT_EQ(scaledSide(595, 0.6), 356);
    EXPECT_EQ(scaledSide(550, 1.0), 550);
    EXPECT_EQ(scaledSide(400, 1.5), 600);
    // 0.3 truncates to 0 without an error.
    EXPECT_EQ(scaledSide(3, 0.1), 0);
    // 65535 × 1,000,000 is out of range, so no value comes back.
    EXPECT_FALSE(scaledSide(65535, 1000.0 * 1000.0));
}

}  // namespace
}  // namespace lumigrab::cli
