/*
 * These tests cover scripts that load files from the movie's folder: MovieClipLoader, LoadVars,
 * XML.load, loadMovie, loadMovieNum and unloadMovieNum written as GetUrl, and NetStream into a
 * Video. The fixture writes a temporary folder holding the movie, a picture and a variables file,
 * with a secret picture one level above it. Each script appends callback names to the variable
 * log, which a text field at depth 1 shows and log() reads back. Loads finish on later ticks of a
 * scripted Playback, and paths outside the folder, absolute paths, URLs and links must fail with
 * an error callback. write() must run before a Playback is made, because the movie is read back
 * from its file.
 */
#include "codecs/image_file.h"
#include "player/playback.h"
#include "render/frame_renderer.h"
#include "swf/action.h"

#include "testsupport/swf_actions.h"
#include "testsupport/swf_shapes.h"
#include "testsupport/swf_text.h"
#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace lumigrab::player::avm1 {
namespace {

namespace fs = std::filesystem;
namespace op = swf::op;
namespace tags = testing::tags;
using testing::Actions;
using testing::Bytes;
using testing::SwfWriter;

constexpr std::uint16_t kLogDepth = 1;
constexpr std::uint16_t kClipDepth = 16385;  // createEmptyMovieClip("c", 1)

// log = log + word
Actions append(std::string_view word) {
    // "log" is pushed twice: the lower copy is SetVariable's name and the upper copy is read; Add2
    // then concatenates word onto that string.
    return Actions().push({"log", "log"}).op(op::GetVariable).push({word}).op(op::Add2).op(op::SetVariable);
}

// owner.event = function () { log += word }
Actions handler(std::string_view owner, std::string_view event, std::string_view word) {
    // owner.event = an anonymous function whose body is append(word).
    return Actions().push({owner}).op(op::GetVariable).push({event}).raw(Actions().function("", {}, append(word)))
        .op(op::SetMember);
}

Actions callMethod(std::string_view owner, std::string_view method, std::initializer_list<std::string_view> args) {
    Actions a;
    // The arguments are pushed in reverse so the first one ends up nearest the count. Then come
    // the count, owner's value and the method name, and the result is popped.
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) {
        a.push({*it});
    }
    return a.push({static_cast<std::int32_t>(args.size()), owner}).op(op::GetVariable).push({method})
        .op(op::CallMethod).op(op::Pop);
}

// A 400-twip square is 20 px on each side, coloured (r, 0, b).
testing::ByteVector square(std::uint16_t id, std::uint8_t r, std::uint8_t b) {
    testing::ShapeBody s;
    s.moveTo(0, 0).fill1(s.fill(Bytes().u8(0x00).rgb(r, 0, b))).lineTo(400, 0).lineTo(400, 400).lineTo(0, 400).lineTo(0, 0);
    return s.body(id, 0, 400, 0, 400);
}

// A movie of one stopped frame: a field showing the variable `log`, an empty clip "c" and
// `script` after them.
SwfWriter movieWith(const Actions& script) {
    SwfWriter w;
    // 800 by 400 twips is the 40 by 20 px image that the render tests draw.
    w.version(8).frameSize(0, 800, 0, 400);
    // Character 9 is bound to the variable "log", so the field's text shows log's value.
    w.tag(tags::DefineEditText, testing::editTextBody(9, 800, 200, 0, 0, 0, 240, "", "log"));
    w.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(kLogDepth).u16(9).matrix(0, 0));
    // log starts as "", so the first append concatenates onto an empty string.
    Actions all = Actions().push({"log", ""}).op(op::SetVariable);
    // _root.createEmptyMovieClip("c", 1): the count 2 sits above "c" and 1.
    all.push({1, "c", 2, "_root"}).op(op::GetVariable).push({"createEmptyMovieClip"}).op(op::CallMethod).op(op::Pop);
    // Stop keeps the single frame from looping and running the script again.
    all.raw(script).op(op::Stop);
    w.tag(tags::DoAction, all.body()).showFrame().end();
    return w;
}

// A movie's folder with a picture and variables beside it, and a secret above it.
class ScriptLoading : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep concurrent runs and separate tests out of each
        // other's folders. remove_all clears anything left from an earlier run.
        root_ = fs::temp_directory_path() / ("lumigrab_loading_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        folder_ = root_ / "movie";
        fs::create_directories(folder_ / "sub");
        // The 3 by 2 picture should load as a clip whose frameRect.xMax is 3 * 20 twips.
        codecs::Image picture{3, 2, std::vector<std::uint32_t>(6, 0xFF00FF00)};
        codecs::writeImageFile(picture, codecs::ImageFormat::Png, folder_ / "pic.png");
        // secret.png lies in root_, outside the movie's folder, where refused URLs point.
        codecs::writeImageFile(picture, codecs::ImageFormat::Png, root_ / "secret.png");
        // In this URL-encoded text, b decodes to "hi you!".
        testing::writeFile(folder_ / "vars.txt", testing::ByteVector{'a', '=', '1', '&', 'b', '=', 'h', 'i', '+', 'y', 'o', 'u', '%', '2', '1'});
    }
    void TearDown() override { fs::remove_all(root_); }

    // Each call overwrites movie.swf and reads it back from the folder, so relative URLs have a
    // base.
    std::shared_ptr<const swf::Movie> write(const SwfWriter& w) const {
        testing::writeFile(folder_ / "movie.swf", w.fws());
        return swf::readMovieFile(folder_ / "movie.swf");
    }
    // Returns "" when the field has no text.
    static std::string log(const Playback& p) {
        const DisplayObject& field = p.root().objects().at(kLogDepth);
        return field.text ? field.text->value : std::string();
    }

    fs::path root_;
    fs::path folder_;
};

// The handlers are set on the loader itself, and loadClip is given the target clip's name "c".
Actions clipLoader(std::string_view url) {
    Actions a = Actions().push({"l", 0, "MovieClipLoader"}).op(op::NewObject).op(op::SetVariable);
    for (const auto& [event, word] : {std::pair{"onLoadStart", "start,"}, {"onLoadProgress", "progress,"},
                                      {"onLoadComplete", "complete,"}, {"onLoadInit", "init,"},
                                      {"onLoadError", "error,"}}) {
        a.raw(handler("l", event, word));
    }
    return a.raw(callMethod("l", "loadClip", {url, "c"}));
}

// Nothing is logged while the movie is made. Tick 1 logs start, progress and complete, and only
// tick 2 adds init. The query "?v=2" does not stop pic.png from loading, as its length matches the
// file.
TEST_F(ScriptLoading, MovieClipLoaderPutsThePictureInItsClipOnALaterTickInPlayersOrder) {
    Playback p(write(movieWith(clipLoader("./pic.png?v=2"))), Timing::Scripted);
    EXPECT_EQ(log(p), "");
    EXPECT_FALSE(p.root().objects().at(kClipDepth).loaded);
    p.seek(1);
    EXPECT_EQ(log(p), "start,progress,complete,");
    p.seek(2);
    EXPECT_EQ(log(p), "start,progress,complete,init,");
    const DisplayObject& clip = p.root().objects().at(kClipDepth);
    ASSERT_TRUE(clip.loaded);
    EXPECT_EQ(clip.loaded->header.fileLength, fs::file_size(folder_ / "pic.png"));
    EXPECT_EQ(clip.loaded->header.frameRect.xMax, 3 * 20);
    ASSERT_EQ(clip.sprite->objects().size(), 1U);
    EXPECT_NE(clip.sprite->objects().begin()->second.character, nullptr);
}

TEST_F(ScriptLoading, RefusedAndMissingFilesGiveOnLoadErrorAndLeaveTheClipEmpty) {
    // link.png lies inside the folder but points at secret.png above it, and it must still be
    // refused.
    fs::create_symlink(root_ / "secret.png", folder_ / "link.png");
    const std::string absolute = (root_ / "secret.png").string();
    // The cases are a parent path, the same path percent-encoded, an absolute path, a file URL, an
    // http URL, the link, a missing file and a text file that is no picture. Each logs only
    // "error," and leaves c empty.
    for (const std::string& url : {std::string("../secret.png"), std::string("%2e%2e/secret.png"), absolute,
                                   "file://" + absolute, std::string("http://example.org/pic.png"),
                                   std::string("link.png"), std::string("missing.png"), std::string("vars.txt")}) {
        SCOPED_TRACE(url);
        Playback p(write(movieWith(clipLoader(url))), Timing::Scripted);
        p.seek(3);
        EXPECT_EQ(log(p), "error,");
        EXPECT_FALSE(p.root().objects().at(kClipDepth).loaded);
    }
    // A movie read from memory has no folder.
    Playback memory(swf::readMovie(movieWith(clipLoader("pic.png")).fws()), Timing::Scripted);
    memory.seek(3);
    EXPECT_EQ(log(memory), "error,");
}

TEST_F(ScriptLoading, LoadVarsDecodesTheVariablesAndCallsOnLoad) {
    // v.onLoad = function (ok) { log += ok + ":" + v.b }; v.load(url); log += v.sendAndLoad(...)
    const auto loadVars = [](std::string_view url) {
        Actions onLoad = Actions().push({"log", "log"}).op(op::GetVariable).push({"ok"}).op(op::GetVariable);
        onLoad.op(op::Add2).push({":"}).op(op::Add2).push({"v"}).op(op::GetVariable).push({"b"}).op(op::GetMember);
        onLoad.op(op::Add2).op(op::SetVariable);
        Actions a = Actions().push({"v", 0, "LoadVars"}).op(op::NewObject).op(op::SetVariable);
        a.push({"v"}).op(op::GetVariable).push({"onLoad"}).raw(Actions().function("", {"ok"}, onLoad)).op(op::SetMember);
        a.raw(callMethod("v", "load", {url}));
        // log = v.sendAndLoad("vars.txt", "x") + "/": it runs straight after load, and its result
        // "false" is logged at once.
        a.push({"log", "x", "vars.txt", 2, "v"}).op(op::GetVariable).push({"sendAndLoad"}).op(op::CallMethod);
        return a.push({"/"}).op(op::Add2).op(op::SetVariable);
    };
    // The immediate "false/" is logged before onLoad. By tick 2 onLoad has appended true and the
    // decoded b.
    Playback found(write(movieWith(loadVars("vars.txt"))), Timing::Scripted);
    EXPECT_EQ(log(found), "false/");
    found.seek(2);
    EXPECT_EQ(log(found), "false/true:hi you!");
    // The file lies outside the folder, so onLoad gets false and v.b stays undefined.
    Playback missing(write(movieWith(loadVars("../vars.txt"))), Timing::Scripted);
    missing.seek(2);
    EXPECT_EQ(log(missing), "false/false:undefined");
}

TEST_F(ScriptLoading, XmlLoadReadsTheTreeThenCallsOnLoad) {
    // The file in sub is the single element <a v="7"/>.
    testing::writeFile(folder_ / "sub" / "data.xml", testing::ByteVector{'<', 'a', ' ', 'v', '=', '"', '7', '"', '/', '>'});
    // x.onLoad = function (ok) { log += ok + ":" + x.firstChild.attributes.v }; x.load(url)
    const auto loadXml = [](std::string_view url) {
        Actions onLoad = Actions().push({"log", "log"}).op(op::GetVariable).push({"ok"}).op(op::GetVariable).op(op::Add2);
        onLoad.push({":"}).op(op::Add2).push({"x"}).op(op::GetVariable).push({"firstChild"}).op(op::GetMember);
        onLoad.push({"attributes"}).op(op::GetMember).push({"v"}).op(op::GetMember).op(op::Add2).op(op::SetVariable);
        Actions a = Actions().push({"x", 0, "XML"}).op(op::NewObject).op(op::SetVariable);
        a.push({"x"}).op(op::GetVariable).push({"onLoad"}).raw(Actions().function("", {"ok"}, onLoad)).op(op::SetMember);
        return a.raw(callMethod("x", "load", {url}));
    };
    // A path into a subfolder loads: onLoad sees ok true and the attribute v = 7.
    Playback found(write(movieWith(loadXml("sub/data.xml"))), Timing::Scripted);
    found.seek(2);
    EXPECT_EQ(log(found), "true:7");
    // "../data.xml" points outside the folder, so ok is false and no tree exists.
    Playback refused(write(movieWith(loadXml("../data.xml"))), Timing::Scripted);
    refused.seek(2);
    EXPECT_EQ(log(refused), "false:undefined");
}

TEST_F(ScriptLoading, ALoadedMovieDrawsItsOwnCharacters) {
    // The child's shape 1 is red, the parent's blue; the parent puts c at x = 20 px.
    SwfWriter child;
    // Both movies define shape id 1, so the loaded clip must draw from its own definitions: red,
    // not the parent's blue.
    child.version(8).frameSize(0, 400, 0, 400).tag(tags::DefineShape, square(1, 255, 0));
    child.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0)).showFrame().end();
    testing::writeFile(folder_ / "sub" / "child.swf", child.fws());

    // c._x = 20 is set before loadMovie, and the drawn image shows the loaded movie at that
    // position.
    Actions script = Actions().push({"c"}).op(op::GetVariable).push({"_x", 20}).op(op::SetMember);
    script.raw(callMethod("c", "loadMovie", {"sub/child.swf"}));
    SwfWriter parent;
    parent.version(8).frameSize(0, 800, 0, 400).tag(tags::DefineShape, square(1, 0, 255));
    // The parent's blue square sits at depth 2, under c's depth.
    parent.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(2).u16(1).matrix(0, 0));
    parent.tag(tags::DoAction, Actions().push({1, "c", 2, "_root"}).op(op::GetVariable).push({"createEmptyMovieClip"})
                                   .op(op::CallMethod).op(op::Pop).raw(script).op(op::Stop).body());
    parent.showFrame().end();
    render::FrameRenderer r(write(parent), Timing::Scripted);
    // Seeking to 2 gives the load a later tick to finish.
    r.seek(2);
    const codecs::Image image = r.draw(40, 20);
    // Pixel (10, 10) lies in the parent's blue square at 0..20 px, and (30, 10) lies in the
    // child's red square moved to 20..40 px.
    EXPECT_EQ(image.at(10, 10), 0xFF0000FFU);
    EXPECT_EQ(image.at(30, 10), 0xFFFF0000U);
}

TEST_F(ScriptLoading, LoadMovieNumPutsAMovieAboveLevelZeroAndUnloadMovieNumTakesItAway) {
    // The child covers the left 20 px in red and sets _root.mark (its own root, the level).
    SwfWriter child;
    child.version(8).frameSize(0, 400, 0, 400).tag(tags::DefineShape, square(1, 255, 0));
    child.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0));
    child.tag(tags::DoAction, Actions().push({"_root"}).op(op::GetVariable).push({"mark", 1}).op(op::SetMember).op(op::Stop).body());
    child.showFrame().end();
    testing::writeFile(folder_ / "sub" / "child.swf", child.fws());
    // loadMovieNum and unloadMovieNum as compilers write them: GetUrl to "_levelN".
    const auto getUrl = [](std::string_view url, std::string_view target) {
        // GetUrl carries the URL and the target; an empty URL to "_level1" takes that level away
        // at frame 2.
        return Actions().op(op::GetUrl, Bytes().str(url).str(target));
    };
    // Frame 0 loads `url`, frame 2 runs `later`; the main timeline's own square is blue.
    const auto parent = [](const Actions& load, const Actions& later) {
        SwfWriter w;
        w.version(8).frameSize(0, 800, 0, 400).tag(tags::DefineShape, square(1, 0, 255));
        w.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0));
        // Frame 1 is empty, so seek(1) sees the load while the later script has not yet run.
        w.tag(tags::DoAction, load.body()).showFrame().showFrame();
        w.tag(tags::DoAction, Actions().raw(later).op(op::Stop).body()).showFrame().end();
        return w;
    };
    // _level3._x = _level3.mark * 30: the child's square moves off the pixel read when the
    // child's _root was its level.
    const Actions moved = Actions().push({"_level3"}).op(op::GetVariable).push({"_x", "_level3"}).op(op::GetVariable).push({"mark"})
                              .op(op::GetMember).push({30}).op(op::Multiply).op(op::SetMember);
    // atFrame1 and atFrame2 are the expected colours of pixel (10, 10) after seek(1) and after
    // seek(3).
    const struct {
        const char* what;
        Actions load;
        Actions later;
        std::uint32_t atFrame1;
        std::uint32_t atFrame2;
    } cases[] = {
        {"loaded, then unloaded", getUrl("sub/child.swf", "_level1"), getUrl("", "_level1"), 0xFFFF0000U, 0xFF0000FFU},
        {"level 3, its own _root", getUrl("sub/child.swf", "_level3"), moved, 0xFFFF0000U, 0xFF0000FFU},
        {"outside the folder", getUrl("../child.swf", "_level1"), Actions(), 0xFF0000FFU, 0xFF0000FFU},
        {"level 0 is the movie itself", getUrl("sub/child.swf", "_level0"), Actions(), 0xFF0000FFU, 0xFF0000FFU},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        render::FrameRenderer r(write(parent(c.load, c.later)), Timing::Scripted);
        r.seek(1);
        EXPECT_EQ(r.draw(40, 20).at(10, 10), c.atFrame1);
        r.seek(3);
        EXPECT_EQ(r.draw(40, 20).at(10, 10), c.atFrame2);
    }
}

// An FLV of three pictures at 0, 100 and 200 ms (their bytes need not decode here).
testing::ByteVector flvFile() {
    // FLV header with the video flag, a header size of 9 and a first previous-tag size of 0.
    testing::ByteVector flv{'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
    for (const std::uint8_t time : {0, 100, 200}) {
        // Video tag 9 with a 2-byte body and the time in the timestamp's low byte; 11 header bytes
        // plus 2 give the trailing previous-tag size of 13.
        const testing::ByteVector tag{9, 0, 0, 2, 0, 0, time, 0, 0, 0, 0, 0x22, 0xAA, 0, 0, 0, 13};
        flv.insert(flv.end(), tag.begin(), tag.end());
    }
    return flv;
}

TEST_F(ScriptLoading, NetStreamPlaysAnFlvIntoAVideoOnTheMoviesClock) {
    testing::writeFile(folder_ / "clip.flv", flvFile());
    const auto play = [this](std::string_view url) {
        Actions onStatus = Actions().push({"log", "log"}).op(op::GetVariable).push({"info"}).op(op::GetVariable);
        onStatus.push({"code"}).op(op::GetMember).op(op::Add2).push({","}).op(op::Add2).op(op::SetVariable);
        Actions a = Actions().push({"nc", 0, "NetConnection"}).op(op::NewObject).op(op::SetVariable);
        // Push type 2 is null, so the call is nc.connect(null).
        a.op(op::Push, Bytes().u8(2)).push({1, "nc"}).op(op::GetVariable).push({"connect"}).op(op::CallMethod).op(op::Pop);
        a.push({"ns", "nc"}).op(op::GetVariable).push({1, "NetStream"}).op(op::NewObject).op(op::SetVariable);
        a.push({"ns"}).op(op::GetVariable).push({"onStatus"}).raw(Actions().function("", {"info"}, onStatus)).op(op::SetMember);
        // v.attachVideo(ns): ns is the argument, v the object.
        a.push({"ns"}).op(op::GetVariable).push({1, "v"}).op(op::GetVariable).push({"attachVideo"});
        a.op(op::CallMethod).op(op::Pop);
        a.raw(callMethod("ns", "play", {url}));
        SwfWriter w;
        // At 10 frames a second each tick is 100 ms, the spacing of the three pictures.
        w.version(8).frameRate(10).frameSize(0, 800, 0, 400);
        w.tag(tags::DefineEditText, testing::editTextBody(9, 800, 200, 0, 0, 0, 240, "", "log"));
        w.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(kLogDepth).u16(9).matrix(0, 0));
        // Video character 3 is placed at depth 2 under the name "v".
        w.tag(60, Bytes().u16(3).u16(0).u16(160).u16(120).u8(0).u8(2));  // DefineVideoStream
        w.tag(tags::PlaceObject2, Bytes().u8(0x26).u16(2).u16(3).matrix(0, 0).str("v"));
        w.tag(tags::DoAction, Actions().push({"log", ""}).op(op::SetVariable).raw(a).op(op::Stop).body());
        w.showFrame().end();
        return Playback(write(w), Timing::Scripted);
    };
    Playback p = play("clip.flv");
    const auto feed = [&p] { return p.root().objects().at(2).feed; };
    ASSERT_TRUE(feed());
    // Before any seek the stream has not started.
    EXPECT_FALSE(feed()->started);
    struct Step {
        int position;
        const char* log;
        int frame;
    };
    // Positions 1, 2 and 3 show pictures 0, 1 and 2. Stop is logged once the last picture is
    // reached, and position 6 stays on picture 2 with nothing more logged.
    for (const Step& s : {Step{1, "NetStream.Play.Start,", 0}, Step{2, "NetStream.Play.Start,", 1},
                          Step{3, "NetStream.Play.Start,NetStream.Play.Stop,", 2},
                          Step{6, "NetStream.Play.Start,NetStream.Play.Stop,", 2}}) {
        p.seek(s.position);
        EXPECT_EQ(log(p), s.log) << s.position;
        ASSERT_TRUE(feed()->stream);
        EXPECT_TRUE(feed()->started);
        EXPECT_EQ(feed()->frame, s.frame) << s.position;
    }
    // All three tags were read into the stream.
    EXPECT_EQ(feed()->stream->frames.size(), 3U);

    // A path outside the folder gives StreamNotFound instead of Play.Start.
    Playback missing = play("../clip.flv");
    missing.seek(2);
    EXPECT_EQ(log(missing), "NetStream.Play.StreamNotFound,");
}

}  // namespace
}  // namespace lumigrab::player::avm1
