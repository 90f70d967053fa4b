/*
 * Tests the script error log. splitScriptError splits an error text into a kind and a message. The
 * render command's --script-log option writes one tab-separated line (movie path, tick, kind,
 * message) for each movie whose script fails, into a file or onto stderr for "-". scriptMovie
 * builds small eager-script movies from caller-supplied bytecode: one reads an undefined name, one
 * throws a plain string, and one returns quietly, so only two log lines may appear.
 */
#include "cli_runner.h"
#include "script_log.h"

#include "abc_writer.h"
#include "player/avm2/opcodes.h"
#include "swf_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace lumigrab::cli {
namespace {

namespace op = player::avm2::op;
using testing::AbcCode;
using testing::AbcWriter;

// A two-frame movie whose one script runs `code` after pushing its global object as scope.
testing::ByteVector scriptMovie(const std::function<AbcCode(AbcWriter&)>& code)
{
    AbcWriter w;
    const auto init = w.method({});
    // Each body first pushes the global object (local 0) as scope. The caller's code is then built
    // with the same writer, so the names and strings it registers belong to the file this writer
    // emits, and its bytes are appended after that prologue.
    AbcCode body = AbcCode().op(op::GetLocal0).op(op::PushScope);
    const AbcCode rest = code(w);
    const auto bytes = rest.bytes();
    for (const auto b : bytes) body.u8(b);
    w.body(init, 2, 1, 0, 1, body.bytes());
    w.script(init, {});
    testing::SwfWriter movie;
    movie.version(10).frameSize(0, 800, 0, 600).frameRate(10).tag(testing::tags::DoABC2, w.doAbc2("main", 0));  // eager: its entry script runs at once
    // The two ShowFrame tags give the movie its two frames.
    return movie.showFrame().showFrame().end().fws();
}

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ScriptLogTest, ErrorsAreSplitIntoTheirKindAndMessage)
{
    // The cases pin down the rules. A word ending in "Error" after "uncaught" becomes the kind.
    // Text before "uncaught" stays at the head of the message, as "frame1: " does. Any other word
    // after "uncaught", with or without a colon, leaves the kind "uncaught" and keeps the word in
    // the message. Text without "uncaught" gets the kind "stopped".
    const struct {
        std::string error, kind, message;
    } cases[] = {
        {"uncaught ReferenceError: Error #1065: Variable Foo is not defined.", "ReferenceError",
         "Error #1065: Variable Foo is not defined."},
        {"uncaught VerifyError: method body 3 refused: bad jump", "VerifyError", "method body 3 refused: bad jump"},
        {"frame1: uncaught TypeError: x is null", "TypeError", "frame1: x is null"},
        {"uncaught boom: it went", "uncaught", "boom: it went"},
        {"uncaught Error", "uncaught", "Error"},
        {"the scripts ran longer than a tick allows", "stopped", "the scripts ran longer than a tick allows"},
    };
    for (const auto& c : cases) {
        const auto line = splitScriptError(c.error);
        EXPECT_EQ(line.kind, c.kind) << c.error;
        EXPECT_EQ(line.message, c.message) << c.error;
    }
}

TEST(ScriptLogTest, RenderWritesOneLinePerScriptErrorWithItsMovieAndTick)
{
    testing::TempDir dir;
    const auto missing = (dir / "missing.swf").string();
    testing::writeFile(missing, scriptMovie([](AbcWriter& w) {
        // GetLex of a name no script defines fails at run time, which the log reports as a
        // ReferenceError naming NoSuchClass.
        return AbcCode().op(op::GetLex, w.publicName("NoSuchClass")).op(op::Pop).op(op::ReturnVoid);
    }));
    const auto thrown = (dir / "thrown.swf").string();
    testing::writeFile(thrown, scriptMovie([](AbcWriter& w) {
        // A thrown string has no error kind, so its line is "uncaught". In the expected line its
        // tab and newline become spaces, keeping four tab-separated fields, and it is prefixed
        // with "main", the name given to doAbc2.
        return AbcCode().op(op::PushString, w.string("a\tplain\nstring")).op(op::Throw);
    }));
    const auto quiet = (dir / "quiet.swf").string();
    testing::writeFile(quiet, scriptMovie([](AbcWriter&) { return AbcCode().op(op::ReturnVoid); }));

    const auto log = dir / "log.tsv";
    // Two ticks are asked for, yet each expected line carries tick 1 only.
    const auto run = runCliWith({"render", missing, thrown, quiet, "--ticks", "1,2", "--jobs", "1", "--out",
                                 (dir / "out").string(), "--script-log", log.string()});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    const std::string text = readText(log);
    // Largest movies render first: the order of the two lines is not fixed.
    EXPECT_NE(text.find(missing + "\t1\tReferenceError\t"), std::string::npos) << text;
    EXPECT_NE(text.find("NoSuchClass"), std::string::npos) << text;
    EXPECT_NE(text.find(thrown + "\t1\tuncaught\tmain: a plain string\n"), std::string::npos) << text;
    // Exactly two newlines: one line per failing movie despite the two ticks, and none for the
    // quiet movie.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(text.find(quiet), std::string::npos) << text;

    // "-" is stderr; a single image takes the same path.
    const auto toStderr = runCliWith({"render", missing, "--ticks", "2", "-o", (dir / "one.png").string(),
                                      "--script-log", "-"});
    ASSERT_EQ(toStderr.status, kExitOk) << toStderr.err;
    EXPECT_NE(toStderr.err.find(missing + "\t1\tReferenceError\t"), std::string::npos) << toStderr.err;

    // A log path inside folders that do not exist is refused as a usage error, not a render
    // failure.
    const auto badPath = runCliWith({"render", missing, "--script-log", (dir / "no" / "such" / "log").string()});
    EXPECT_EQ(badPath.status, kExitUsage) << badPath.err;
}

}  // namespace
}  // namespace lumigrab::cli
