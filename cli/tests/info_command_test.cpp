/*
 * Runs the info command on movies built in memory and checks its exact output. The cases cover the
 * memo lines for one movie, headed blocks for several, one JSON object per movie, folders as
 * operands, usage errors and help. LC_ALL is pinned for every test through the fixture, because
 * the wording of lines and messages follows the locale. Files are written into a temporary folder
 * per test, and one test also checks that info leaves a movie's bytes unchanged.
 */
#include "cli_runner.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace lumigrab::cli {
namespace {

using testing::ByteVector;
using testing::SwfWriter;

// Version 9, 800 × 600 twips (40 × 30 pixels), 12.5 frames per second and two frames, so each test
// can find these numbers in the output.
SwfWriter movie()
{
    SwfWriter m;
    m.version(9).frameSize(0, 800, 0, 600).frameRate(12.5).showFrame().showFrame().end();
    return m;
}

// Sets LC_ALL for the life of the test, so that the language of the lines is the one checked.
class PinnedLocale {
public:
    // Keeps any LC_ALL already set so the destructor can put it back. If there was none, the
    // variable is unset again rather than left empty.
    explicit PinnedLocale(const char* name)
    {
        if (const char* before = std::getenv("LC_ALL"))
            before_ = before;
        ::setenv("LC_ALL", name, 1);
    }
    ~PinnedLocale()
    {
        if (before_)
            ::setenv("LC_ALL", before_->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }
    // A copy would restore the environment a second time.
    PinnedLocale(const PinnedLocale&) = delete;
    PinnedLocale& operator=(const PinnedLocale&) = delete;

private:
    std::optional<std::string> before_;
};

class InfoCommandTest : public ::testing::Test {
protected:
    // C.UTF-8 gives the Chinese wording the other tests expect. Being declared before dir_, the
    // locale is set before the folder exists and restored after it is removed.
    const PinnedLocale locale_{"C.UTF-8"};
    std::string put(const std::string& name, const ByteVector& bytes)
    {
        testing::writeFile(dir_ / name, bytes);
        return (dir_ / name).string();
    }

    testing::TempDir dir_;
};

TEST_F(InfoCommandTest, PrintsTheMemoLinesOfOneMovie)
{
    const ByteVector fws = movie().fws();
    // A single movie prints no ==> header, only its lines. The size line counts the bytes of the
    // file.
    const auto run = runCliWith({"info", put("a.swf", fws)});
    EXPECT_EQ(run.status, kExitOk);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "版本：SWF 9\n大小：" + std::to_string(fws.size()) +
                           " Byte\n帧数：2 帧\n宽×高：40×30 像素\n帧速率：12.5 帧/秒\n");
}

TEST_F(InfoCommandTest, LinesAndMessagesFollowTheUsersLocale)
{
    const auto a = put("a.swf", movie().zws());
    const auto b = put("b.swf", {'G', 'I', 'F', '8', '9', 'a', 0, 0});
    // Both a Chinese locale and plain C give the Chinese wording. The 33 bytes cover exactly the
    // first line.
    for (const char* chinese : {"zh_CN.UTF-8", "C"}) {
        const PinnedLocale locale(chinese);
        EXPECT_EQ(runCliWith({"info", a}).out.substr(0, 33), "版本：SWF 9 LZMA 压缩格式\n") << chinese;
    }
    // An English locale switches both the memo lines and the error message. A compressed movie
    // adds a compressed-size line after the version.
    const PinnedLocale locale("en_GB.UTF-8");
    const auto run = runCliWith({"info", a, b});
    EXPECT_EQ(run.out.rfind("==> " + a + " <==\nVersion: SWF 9 LZMA compressed\nCompressed size: ", 0), 0u)
        << run.out;
    EXPECT_NE(run.out.find("\nFrames: 2\nWidth × height: 40×30 pixels\nFrame rate: 12.5 frames/s\n"),
              std::string::npos)
        << run.out;
    // b starts with a GIF signature, so its header is refused. The message is prefixed with the
    // program name and the path.
    EXPECT_EQ(run.err, "lumigrab-cli: " + b + ": The Flash file's header is damaged, or this is no Flash file!\n");
}

TEST_F(InfoCommandTest, SeveralMoviesAreHeadedAndAStopFailsTheRun)
{
    const ByteVector cws = movie().cws();
    const auto a = put("a.swf", cws);
    const auto b = put("b.swf", {'G', 'I', 'F', '8', '9', 'a', 0, 0});
    // The failing movie still gets its ==> block after the good one's lines and a blank line, and
    // the run ends with kExitFailed.
    const auto run = runCliWith({"info", a, b});
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_EQ(run.out.rfind("==> " + a + " <==\n版本：SWF 9 ZLIB 压缩格式\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("帧/秒\n\n==> " + b + " <==\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.err, "lumigrab-cli: " + b + ": Flash文件头已损坏或者不是Flash文件！\n");
    // info only reads, so the compressed file keeps its bytes.
    EXPECT_EQ(testing::readFile(a), cws) << "info must not change the movie";
}

TEST_F(InfoCommandTest, JsonGivesOneObjectPerMovie)
{
    SwfWriter m = movie();
    const auto size = m.fws().size();
    const auto a = put("a.swf", m.cws());
    // Eight bytes form a complete header with no body. The signature and sizes are known, but
    // every field read from the body is null, and the error is a stream-read failure.
    const ByteVector eight{'F', 'W', 'S', 9, 8, 0, 0, 0};
    const auto c = put("c.swf", eight);

    const auto run = runCliWith({"info", "--json", a, c});
    EXPECT_EQ(run.status, kExitFailed);
    const auto cwsSize = std::to_string(m.cws().size());
    const auto full = std::to_string(size);
    // Fields appear in a fixed order. For this compressed movie the length field, the uncompressed
    // size and the inflated size all equal the uncompressed length. error is null on success.
    EXPECT_EQ(run.out,
              R"({"path":")" + a + R"(","signature":"CWS","version":9,"file_size":)" + cwsSize +
                  R"(,"length_field":)" + full + R"(,"uncompressed_size":)" + full + R"(,"inflated_size":)" + full +
                  R"(,"frame_count":2,"width":40,"height":30,"frame_rate":12.5,"frame_rate_text":"12.5","error":null})"
                  "\n"
                  R"({"path":")" + c + R"(","signature":"FWS","version":9,"file_size":8,"length_field":8,)"
                  R"("uncompressed_size":8,"inflated_size":null,"frame_count":null,"width":null,"height":null,)"
                  R"("frame_rate":null,"frame_rate_text":null,"error":{"kind":"stream-read","message":"Stream read error"}})"
                  "\n");
}

TEST_F(InfoCommandTest, AFolderStandsForItsMovies)
{
    std::filesystem::create_directories(dir_ / "movies/below");
    const auto b = put("movies/b.SWF", movie().cws());
    const auto a = put("movies/a.swf", movie().fws());
    // A file without the .swf extension is skipped.
    put("movies/notes.txt", {'x'});
    put("movies/below/c.swf", movie().fws());
    const auto run = runCliWith({"info", (dir_ / "movies").string()});
    EXPECT_EQ(run.status, kExitOk) << run.err;
    const auto at = [&](const std::string& path) { return run.out.find("==> " + path + " <==\n版本：SWF 9"); };
    // a.swf comes first although b.SWF was written first.
    EXPECT_EQ(at(a), 0u) << run.out;
    EXPECT_NE(at(b), std::string::npos) << run.out;
    // Subfolders are searched only with -r.
    EXPECT_EQ(run.out.find("c.swf"), std::string::npos) << "below only with --recursive";
    EXPECT_NE(runCliWith({"info", "-r", (dir_ / "movies").string()}).out.find("c.swf"), std::string::npos);
}

TEST_F(InfoCommandTest, UsageErrorsAndHelp)
{
    // No operand, an unknown option, an unknown command, no arguments at all and an unknown global
    // option each return kExitUsage.
    EXPECT_EQ(runCliWith({"info"}).status, kExitUsage);
    EXPECT_EQ(runCliWith({"info", "--bogus", "a.swf"}).status, kExitUsage);
    EXPECT_EQ(runCliWith({"frobnicate"}).status, kExitUsage);
    EXPECT_EQ(runCliWith({}).status, kExitUsage);
    EXPECT_EQ(runCliWith({"--bogus"}).status, kExitUsage);
    const auto version = runCliWith({"--version"});
    EXPECT_EQ(version.status, kExitOk);
    // LUMIGRAB_VERSION is a string literal, joined to the expected text at compile time.
    EXPECT_EQ(version.out, "lumigrab-cli " LUMIGRAB_VERSION "\n");
    const auto help = runCliWith({"info", "--help"});
    EXPECT_EQ(help.status, kExitOk);
    EXPECT_EQ(help.out.rfind("usage: lumigrab-cli info", 0), 0u);
    // The overview must list each of these commands on a line indented by two spaces.
    const auto overview = runCliWith({"--help"});
    EXPECT_EQ(overview.status, kExitOk);
    for (const char* name : {"info", "decompress", "compress", "exe2swf", "pictures", "sounds", "render",
                             "contact-sheet", "thumbnail"}) {
        EXPECT_NE(overview.out.find(std::string("  ") + name + " "), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace lumigrab::cli
