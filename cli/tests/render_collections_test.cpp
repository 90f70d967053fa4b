// render over collections: frame lists, folders mirrored, skipping, stopping, JSON progress.
#include "cli_runner.h"
#include "movie_sources.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace lumigrab::cli {
namespace {

namespace fs = std::filesystem;
using testing::ByteVector;
using testing::Bytes;
using testing::SwfWriter;

// `frames` ShowFrame tags behind a header that claims `headerCount`.
ByteVector movie(int frames, std::uint16_t headerCount = 1)
{
    // headerCount can be set lower than the number of frames, so tests can show which count the
    // CLI follows.
    SwfWriter m;
    m.frameSize(0, 200, 0, 100).frameCount(headerCount).tag(testing::tags::SetBackgroundColor, Bytes().rgb(9, 9, 9));
    for (int i = 0; i < frames; ++i) m.showFrame();
    return m.end().fws();
}

// Splits stdout into lines without their newlines, so a trailing newline adds no empty entry.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Lists every regular file below root as a relative path, sorted. Byte order puts upper-case names
// before lower-case ones, for example "B.png" before "a.png".
std::vector<std::string> tree(const fs::path& root)
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) names.push_back(e.path().lexically_relative(root).string());
    }
    std::ranges::sort(names);
    return names;
}

class RenderCollectionsTest : public ::testing::Test {
protected:
    RenderCollectionsTest() { fs::create_directories(dir_ / "out"); }

    // Makes any parent folders first, so names like in/sub/c.swf can be written.
    std::string put(const std::string& name, const ByteVector& bytes) const
    {
        fs::create_directories((dir_ / name).parent_path());
        testing::writeFile(dir_ / name, bytes);
        return (dir_ / name).string();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    testing::TempDir dir_;
};

TEST_F(RenderCollectionsTest, AllFramesEndAtTheLastShowFrameNotTheHeaderCount)
{
    // The header claims 3 frames, but 12 ShowFrame tags follow.
    const auto clip = put("clip.v1.swf", movie(12, 3));
    const auto run = runCliWith({"render", clip, "--frames", "all", "--out", path("out")});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    std::vector<std::string> expected;
    // With 12 frames the frame numbers are padded to two digits, so frame 0 becomes clip.v1_00.png
    // and frame 11 clip.v1_11.png. The ".v1" stays in the name.
    for (int f = 0; f < 12; ++f) expected.push_back((f < 10 ? "clip.v1_0" : "clip.v1_") + std::to_string(f) + ".png");
    EXPECT_EQ(tree(path("out")), expected);
    EXPECT_EQ(lines(run.out).size(), 12u);

    // "2,9-" picks frame 2 and then 9 up to the last frame, 11, which makes four images; --format
    // bmp changes the extension.
    const auto some = runCliWith({"render", clip, "--frames", "2,9-", "--out", path("out"), "--format", "bmp"});
    ASSERT_EQ(some.status, kExitOk) << some.err;
    EXPECT_EQ(lines(some.out), (std::vector<std::string>{path("out/clip.v1_02.bmp"), path("out/clip.v1_09.bmp"),
                                                          path("out/clip.v1_10.bmp"), path("out/clip.v1_11.bmp")}));
}

TEST_F(RenderCollectionsTest, FoldersAreMirroredBelowTheOutputFolder)
{
    put("in/a.swf", movie(1));
    put("in/B.SWF", movie(1));
    put("in/notes.txt", {'x'});
    put("in/sub/c.swf", movie(1));
    put("in/sub/deeper/d.swf", movie(1));
    const auto loose = put("e.swf", movie(1));

    // Without recursion, a folder gives only its own .swf files, matched case-insensitively.
    // notes.txt and the subfolders are left out, which leaves B.SWF, a.swf and e.swf.
    const auto flat = expandMovieOperands({path("in"), loose}, false);
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[0].path, path("in/B.SWF"));
    // A movie named directly gets no subfolder, so its image goes straight into the output folder.
    EXPECT_EQ(flat[2].subfolder, fs::path());

    // With -r, each movie's image goes into the same relative folder below --out that the movie
    // had below its operand folder.
    const auto run = runCliWith({"render", path("in"), loose, "-r", "--out", path("out"), "--jobs", "2"});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(tree(path("out")),
              (std::vector<std::string>{"B.png", "a.png", "e.png", "sub/c.png", "sub/deeper/d.png"}));
}

TEST_F(RenderCollectionsTest, SkipExistingLeavesImagesAlone)
{
    const auto clip = put("clip.swf", movie(3));
    // An existing clip_1.png holding three text bytes is already in the output folder; with three
    // frames, the names use one digit.
    testing::writeFile(dir_ / "out/clip_1.png", ByteVector{'o', 'l', 'd'});
    const auto run = runCliWith({"render", clip, "--frames", "all", "--skip-existing", "--out", path("out")});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(testing::readFile(dir_ / "out/clip_1.png"), (ByteVector{'o', 'l', 'd'}));
    EXPECT_EQ(lines(run.out), (std::vector<std::string>{path("out/clip_0.png"), path("out/clip_2.png")}));
    // The summary on stderr counts the skipped image.
    EXPECT_NE(run.err.find("1 existing skipped"), std::string::npos) << run.err;
}

TEST_F(RenderCollectionsTest, FailFastStopsWhereKeepGoingCarriesOn)
{
    // One worker takes the largest movie first: the damaged one, which is made the largest.
    const auto bad = put("a_bad.swf", ByteVector(4000, 'x'));
    std::vector<std::string> args{"render", bad, "--out", path("out"), "--jobs", "1"};
    for (const char* name : {"b.swf", "c.swf", "d.swf"}) args.push_back(put(name, movie(1)));

    // Without --fail-fast the three good movies are still rendered, and the summary counts 3 of 4.
    const auto keepGoing = runCliWith(args);
    EXPECT_EQ(keepGoing.status, kExitFailed);
    EXPECT_EQ(lines(keepGoing.out).size(), 3u);
    EXPECT_NE(keepGoing.err.find("rendered 3 of 4 movies"), std::string::npos) << keepGoing.err;

    // The output folder is cleared, so the second run starts from nothing.
    fs::remove_all(path("out"));
    fs::create_directory(path("out"));
    args.push_back("--fail-fast");
    // With --fail-fast, the first failure stops the run before the other three start, so nothing
    // is printed on stdout.
    const auto failFast = runCliWith(args);
    EXPECT_EQ(failFast.status, kExitFailed);
    EXPECT_EQ(failFast.out, "");
    EXPECT_NE(failFast.err.find("stopped at the first failure, 3 not started"), std::string::npos) << failFast.err;
}

TEST_F(RenderCollectionsTest, JsonProgressGivesOneObjectPerImage)
{
    const auto clip = put("clip.swf", movie(2));
    const auto bad = put("zz.swf", {'n', 'o'});
    // The first movie has two frames and gives two image objects; the second isn't a movie and
    // gives one error object.
    const auto run = runCliWith({"render", clip, bad, "--frames", "0-1", "--progress=json", "--out", path("out"), "--jobs", "1"});
    EXPECT_EQ(run.status, kExitFailed);
    const auto objects = lines(run.out);
    ASSERT_EQ(objects.size(), 3u) << run.out;
    // rfind at position 0 checks a prefix: path, frame, output, then milliseconds, whose value
    // varies from run to run.
    EXPECT_EQ(objects[0].rfind(R"({"path":")" + clip + R"(","frame":0,"output":")" + path("out/clip_0.png") +
                                   R"(","milliseconds":)",
                               0),
              0u)
        << objects[0];
    EXPECT_NE(objects[1].find(R"("frame":1,)"), std::string::npos);
    // A successful image ends with skipped false and a null error.
    EXPECT_TRUE(objects[1].ends_with(R"(,"skipped":false,"error":null})")) << objects[1];
    // A movie that can't be read reports a null frame and output, and its error is not null.
    EXPECT_EQ(objects[2].rfind(R"({"path":")" + bad + R"(","frame":null,"output":null,)", 0), 0u) << objects[2];
    EXPECT_EQ(objects[2].find(R"("error":null)"), std::string::npos) << objects[2];
}

}  // namespace
}  // namespace lumigrab::cli
