/*
 * Runs hand-assembled AVM1 action bytecode inside small generated SWF movies and checks what the
 * scripts did, either through the display list of a ScriptedStage or Playback or through pixels
 * from renderFrame. Most tests share one scene built by mainWithScript: a 100 by 100 pixel stage,
 * a 20 by 40 pixel red square as shape 1, and sprite 5 placed as "s" at depth 1, whose visible
 * depth shows which frame it is on. Scripts push call arguments last to first, then their count,
 * then the target and method name, before the call op. Many tests send a script's numeric result
 * into s._x or s._y, so the checked twip value is 20 times that result. Clips made by scripts show
 * up on the display list at 16384 plus the depth the script asked for.
 */
#include "player/display_list.h"
#include "player/tests/scripted_stage.h"
#include "player/playback.h"
#include "render/frame_renderer.h"
#include "player/avm1/script_engine.h"

#include "swf/action.h"

#include "testsupport/swf_actions.h"
#include "testsupport/swf_shapes.h"
#include "testsupport/swf_text.h"
#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumigrab::player::avm1 {
namespace {

using testing::Actions;
using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;
using codecs::Image;
using render::Edges;
using render::renderFrame;
namespace op = swf::op;

// PlaceObject2 body with flags 0x26 (name, matrix and character), placing character `id` at
// `depth`, moved `x` twips right, under instance name `name`; scripts find the clip through that
// name.
testing::ByteVector placeNamed(std::uint16_t depth, std::uint16_t id, const std::string& name, std::int32_t x = 0) {
    return Bytes().u8(0x26).u16(depth).u16(id).matrix(x, 0).str(name);
}

// Shape `id` with a solid fill of colour (r, 0, b) covering x0..x1 twips across and 0..800 twips
// (40 pixels) down; square(1, 0, 400, 255, 0) is the 20 by 40 pixel red block most tests use.
testing::ByteVector square(std::uint16_t id, std::int32_t x0, std::int32_t x1, std::uint8_t r, std::uint8_t b) {
    testing::ShapeBody s;
    // Style index 1 is set before the first edge, so every edge of the closed outline bounds that
    // fill.
    s.moveTo(x0, 0).fill1(s.fill(Bytes().u8(0x00).rgb(r, 0, b))).lineTo(x1, 0).lineTo(x1, 800).lineTo(x0, 800).lineTo(x0, 0);
    // The bounds passed here match the outline, so renderers and _width reads see exactly x0..x1
    // by 0..800.
    return s.body(id, x0, x1, 0, 800);
}

// Sprite 5, four frames, the second labelled "End"... frame k shows shape 1 at depth k + 1, so
// the depth on its list tells the frame it shows. `firstFrameScript` runs on its frame 0.
testing::ByteVector countingSprite(const testing::ByteVector& firstFrameScript = {}) {
    // Each frame k removes the previous frame's depth k and places shape 1 at depth k + 1, so one
    // object is on the list at a time and its depth minus one is the frame number.
    SwfWriter inner;
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            inner.tag(tags::RemoveObject2, Bytes().u16(static_cast<std::uint16_t>(k)));
        }
        // The label is written into frame index 2, so "End" names frame 2; the gotoAndStop case
        // expects 2 after it.
        if (k == 2) {
            inner.tag(tags::FrameLabel, Bytes().str("End"));
        }
        // The optional script goes before frame 0's placement, so it runs whenever the sprite
        // enters frame 0, including when it loops back.
        if (k == 0 && !firstFrameScript.empty()) {
            inner.tag(tags::DoAction, firstFrameScript);
        }
        inner.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(static_cast<std::uint16_t>(k + 1)).u16(1).matrix(0, 0));
        inner.showFrame();
    }
    inner.end();
    // Wrapped as DefineSprite id 5, the id that placeNamed and ExportAssets refer to throughout.
    return testing::spriteBody(5, inner);
}

// Main timeline: frame 0 places sprite "s" at depth 1; frame 1 runs `script`; frame 2 is empty.
SwfWriter mainWithScript(const testing::ByteVector& script, const testing::ByteVector& spriteScript = {}) {
    SwfWriter w;
    // 2000 by 2000 twips is a 100 by 100 pixel stage, so renders at 100 by 100 map one stage pixel
    // to one image pixel.
    w.frameSize(0, 2000, 0, 2000).tag(tags::DefineShape, square(1, 0, 400, 255, 0));
    w.tag(tags::DefineSprite, countingSprite(spriteScript));
    // Frame 0: sprite 5 as "s" at depth 1, so stage.at(1) in the tests below is s.
    w.tag(tags::PlaceObject2, placeNamed(1, 5, "s")).showFrame();
    // Frame 1 holds the script under test, so it first runs on the first tick after the stage
    // starts on frame 0.
    w.tag(tags::DoAction, script).showFrame();
    // A third, empty frame lets tests see whether the main timeline moved past frame 1 or looped.
    w.showFrame().end();
    return w;
}

// Calls s.NAME(ARG) the way compilers write it.
Actions callOnS(const std::string& name, std::vector<std::variant<std::string_view, std::int32_t>> args = {}) {
    // The arguments go on the stack in reverse, so the first argument ends up just under the
    // count; callOnS("gotoAndStop", {"END"}) pushes "END", then 1 and "s".
    Actions a;
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        a.push({*it});
    }
    // Pop drops the method's return value so scripts built from several calls keep an empty stack.
    a.push({static_cast<std::int32_t>(args.size()), "s"}).op(op::GetVariable).push({name}).op(op::CallMethod).op(op::Pop);
    return a;
}

// Two ticks from frame 0 would put an unscripted sprite on frame 2; each case's script on main
// frame 1 changes that, and the expected number is the frame s shows after the second tick.
TEST(Scripts, MoveSpritePlayheadsAsTheirScriptsSay) {
    struct Case {
        const char* what;
        testing::ByteVector script;
        int frameAfterTwoTicks;
    };
    // Reading the table: "stop" leaves s on 1, so the script runs while s is on frame 1;
    // gotoAndPlay(1) goes to frame index 0 and plays on to 1; prevFrame goes from 1 to 0 and
    // stops.
    const Case cases[] = {
        {"no script", Actions().body(), 2},
        {"stop", callOnS("stop").body(), 1},
        {"gotoAndStop by label, any case", callOnS("gotoAndStop", {"END"}).body(), 2},
        {"gotoAndPlay by number", callOnS("gotoAndPlay", {1}).body(), 1},
        {"nextFrame stops", callOnS("nextFrame").body(), 2},
        {"prevFrame stops", callOnS("prevFrame").body(), 0},
        // The stop after the unknown action would leave the sprite on frame 1 if it ran.
        {"action we do not run ends the script", Actions().op(0x7f).raw(callOnS("stop")).body(), 2},
        {"slash target", Actions().push({0, "/s"}).op(op::GetVariable).push({"stop"}).op(op::CallMethod).op(op::Pop).body(), 1},
        {"slash target that names no clip", Actions().push({0, "/t"}).op(op::GetVariable).push({"stop"}).op(op::CallMethod).op(op::Pop).body(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh stage for each case, so no case sees state left by another.
        ScriptedStage stage(mainWithScript(c.script));
        stage.play(2);
        // spriteFrame(1) reads the frame of the sprite at depth 1, which is s.
        EXPECT_EQ(stage.spriteFrame(1), c.frameAfterTwoTicks);
    }
}

// A bare Stop goes both in the sprite's frame 0 and in the main timeline's frame 1; the checks
// read the sprite held on frame 0 and the root on frame 2 after two ticks.
TEST(Scripts, ASpriteStopsItselfButTheMainTimelineGoesOn) {
    SwfWriter w = mainWithScript(Actions().op(op::Stop).body(), Actions().op(op::Stop).body());
    ScriptedStage stage(w);
    stage.play(2);
    // The sprite never left frame 0, the frame whose script stopped it.
    EXPECT_EQ(stage.spriteFrame(1), 0);
    EXPECT_EQ(stage.root.frame(), 2);
}

// The same movie is played twice, once with Timing::Scripted, where the script on frame 1 decides
// the frame, and once with Timing::Frames, where it does not.
TEST(Scripts, PlayedAsAPlayerPlaysItTheMainTimelineObeysItsScripts) {
    struct Case {
        const char* what;
        testing::ByteVector script;  // on the main timeline's frame 1 of 3
        int frameAfterFourTicks;
    };
    // "no script" reads 0 because three frames played for four ticks loop back to frame 0; a label
    // that names no frame leaves playback as if there were no script.
    const Case cases[] = {
        {"no script", Actions().body(), 0},
        {"stop", Actions().op(op::Stop).body(), 1},
        {"_root.stop()", Actions().push({0, "_root"}).op(op::GetVariable).push({"stop"}).op(op::CallMethod).op(op::Pop).body(), 1},
        {"gotoAndStop(3)", Actions().op(op::GotoFrame, Bytes().u16(2)).body(), 2},
        {"gotoAndStop by label that names no frame", Actions().op(op::GoToLabel, Bytes().str("nowhere")).body(), 0},
        {"_root.gotoAndPlay(3) plays on", Actions().push({3, 1, "_root"}).op(op::GetVariable).push({"gotoAndPlay"}).op(op::CallMethod).op(op::Pop).body(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parsed once and shared by both Playback objects, so only the timing mode differs between
        // the two checks.
        const auto movie = swf::readMovie(mainWithScript(c.script).fws());
        Playback scripted(movie, Timing::Scripted);
        // seek(3) moves the playhead to position 3; the case field names it after the four ticks
        // from position 0.
        scripted.seek(3);
        EXPECT_EQ(scripted.root().frame(), c.frameAfterFourTicks);
        // Frame N goes on to frame N whatever the scripts say: position 3 of 3 frames loops to 0.
        Playback frames(movie, Timing::Frames);
        // Under Timing::Frames position 3 of a 3-frame movie is frame 0 in every case, as the
        // comment above says.
        frames.seek(3);
        EXPECT_EQ(frames.root().frame(), 0);
    }
}

// setRGB(0x336699) gives adds of 0x33, 0x66 and 0x99 with zero multipliers; setTransform then sets
// the red multiplier to 50 percent and the blue add to -20, and the ra read back from
// getTransform, 50, becomes s._x.
TEST(Scripts, AColorObjectPaintsItsClipAndReadsItsTransformBack) {
    // c = new Color("s"); c.setRGB(0x336699); c.setTransform({ra: 50, bb: -20});
    // s._x = c.getTransform().ra
    const Actions script = Actions()
                               .push({"c", "s", 1, "Color"}).op(op::NewObject).op(op::SetVariable)
                               .push({0x336699, 1, "c"}).op(op::GetVariable).push({"setRGB"}).op(op::CallMethod).op(op::Pop)
                               .push({"t", "ra", 50, "bb", -20, 2}).op(op::InitObject).op(op::SetVariable)
                               .push({"t"}).op(op::GetVariable).push({1, "c"}).op(op::GetVariable)
                               .push({"setTransform"}).op(op::CallMethod).op(op::Pop)
                               .push({"s"}).op(op::GetVariable).push({"_x", 0, "c"}).op(op::GetVariable)
                               .push({"getTransform"}).op(op::CallMethod).push({"ra"}).op(op::GetMember).op(op::SetMember);
    // The script is on main frame 1, so one tick runs it once.
    ScriptedStage stage(mainWithScript(script.body()));
    stage.play(1);
    swf::ColorTransform expected;
    expected.rMul = 0.5;  // set last, by percent
    expected.gMul = expected.bMul = 0;
    expected.rAdd = 0x33;
    expected.gAdd = 0x66;
    expected.bAdd = -20;  // set last; the blue multiplier stays as setRGB left it
    // Green keeps setRGB's add of 0x66 and zero multiplier because setTransform was given only ra
    // and bb.
    EXPECT_EQ(stage.at(1).colorTransform, expected);
    // getTransform().ra reads back 50, the percent it was set to, so _x is 50 pixels, 1000 twips.
    EXPECT_DOUBLE_EQ(stage.at(1).matrix.tx, 50 * 20.0);
}

// SetProperty with index 6 sets _alpha on the target "s", pushed as target, index, value; _y is
// set from _width before _xscale doubles it, so it reads 20 rather than 40.
TEST(Scripts, SetAndReadDisplayProperties) {
    // s._x = 30; s._alpha = 25; s._y = s._width (the square is 20 px wide); s._xscale = 200
    const Actions script = Actions()
                               .push({"s"}).op(op::GetVariable).push({"_x", 30}).op(op::SetMember)
                               .push({"s", 6, 25}).op(op::SetProperty)
                               .push({"s"}).op(op::GetVariable).push({"_y", "s"}).op(op::GetVariable)
                               .push({"_width"}).op(op::GetMember).op(op::SetMember)
                               .push({"s"}).op(op::GetVariable).push({"_xscale", 200}).op(op::SetMember);
    // One tick runs the frame 1 script.
    ScriptedStage stage(mainWithScript(script.body()));
    stage.play(1);
    const DisplayObject& s = stage.at(1);
    // _x = 30 pixels is 600 twips.
    EXPECT_EQ(s.matrix.tx, 600);
    // _y took _width, 20 pixels, before the scale changed: 400 twips.
    EXPECT_EQ(s.matrix.ty, 400);
    EXPECT_DOUBLE_EQ(s.matrix.a, 2);
    // _alpha 25 becomes an alpha multiplier of 0.25.
    EXPECT_DOUBLE_EQ(s.colorTransform.aMul, 0.25);
}

// Math.floor(Math.abs(-75 / 10)) is 7; getTimer reads the movie's own clock; random(1000) gives an
// integer 0..999, so _xscale lies in 100..1099. Two stages of the same movie must agree on every
// value.
TEST(Scripts, MathTheClockAndRandomNumbersGiveTheSameFrameEveryTime) {
    // Frame 2: s._x = Math.floor(Math.abs(-7.5)); s._y = getTimer(); s._xscale = 100 + random(1000)
    const Actions script = Actions()
                               .push({"s"}).op(op::GetVariable).push({"_x"})
                               .push({-75, 10}).op(op::Divide).push({1, "Math"}).op(op::GetVariable).push({"abs"})
                               .op(op::CallMethod).push({1, "Math"}).op(op::GetVariable).push({"floor"})
                               .op(op::CallMethod).op(op::SetMember)
                               .push({"s"}).op(op::GetVariable).push({"_y", 0, "getTimer"}).op(op::CallFunction)
                               .op(op::SetMember)
                               .push({"s"}).op(op::GetVariable).push({"_xscale", 100, 1000}).op(op::RandomNumber)
                               .op(op::Add2).op(op::SetMember);
    SwfWriter w;
    // frameRate(20) makes each tick 50 ms, which the getTimer check depends on.
    w.frameRate(20).frameSize(0, 2000, 0, 2000).tag(tags::DefineShape, square(1, 0, 400, 255, 0));
    w.tag(tags::DefineSprite, countingSprite());
    // Two shown frames put the script on frame 2, so it runs on the second tick.
    w.tag(tags::PlaceObject2, placeNamed(1, 5, "s")).showFrame().showFrame();
    w.tag(tags::DoAction, script.body()).showFrame().end();
    ScriptedStage first(w);
    ScriptedStage second(w);
    // Both stages play the same number of ticks, so equal results mean the random number does not
    // vary between runs.
    first.play(2);
    second.play(2);
    // floor(abs(-7.5)) = 7 pixels, 140 twips.
    EXPECT_EQ(first.at(1).matrix.tx, 7 * 20);
    EXPECT_EQ(first.at(1).matrix.ty, 100 * 20);  // two ticks of 50 ms before this one
    // _xscale 100 + r gives a horizontal scale of 1 + r / 100, between 1.0 and 10.99 for r in
    // 0..999.
    const double scale = first.at(1).matrix.a;
    EXPECT_GE(scale, 1.0);
    EXPECT_LT(scale, 11.0);
    // Exact equality: the second run must draw the same random number as the first.
    EXPECT_EQ(second.at(1).matrix.a, scale);
}

// Frame 0 sets s._y = 30 by script; frames 1 and 2 carry PlaceObject2 moves (flags 0x05, move plus
// matrix) of depth 1 to x = 100 and 50 pixels. Once a script has changed the clip, those tag moves
// do not apply.
TEST(Scripts, AnObjectAScriptMovedNoLongerFollowsTheTimeline) {
    // Frame 0 places "s" and moves it by script; frame 1 moves depth 1 by tag, frame 2 by tag
    // again, and frame 0 comes back round.
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::DefineShape, square(1, 0, 400, 255, 0));
    w.tag(tags::DefineSprite, countingSprite());
    w.tag(tags::PlaceObject2, placeNamed(1, 5, "s"));
    w.tag(tags::DoAction, Actions().push({"s"}).op(op::GetVariable).push({"_y", 30}).op(op::SetMember).body());
    w.showFrame();
    // This tag and the next would set tx to 2000 and 1000 twips if the clip still followed the
    // timeline.
    w.tag(tags::PlaceObject2, Bytes().u8(0x05).u16(1).matrix(2000, 0)).showFrame();
    w.tag(tags::PlaceObject2, Bytes().u8(0x05).u16(1).matrix(1000, 0)).showFrame().end();
    ScriptedStage stage(w);
    // Four ticks cover frames 1, 2, a loop back to 0 and frame 1 again; the check runs before each
    // tick, including the first.
    for (int tick = 0; tick < 4; ++tick) {
        SCOPED_TRACE(tick);
        // tx stays at the first placement's 0, so neither tag move took effect.
        EXPECT_EQ(stage.at(1).matrix.tx, 0);
        // _y = 30 pixels is 600 twips, set by the frame 0 script.
        EXPECT_EQ(stage.at(1).matrix.ty, 600);
        stage.play(1);
    }
}

// Rectangle(20, 0, 10, 40) selects sprite-local x 20..30 and y 0..40; that strip, blue, is drawn
// at the sprite's origin, which placeNamed put at 20 pixels.
TEST(Scripts, AScrollRectangleShowsPartOfASpriteAtItsOrigin) {
    // Sprite "a" (at x = 20 px) holds a red square at 0..20 px and a blue one at 20..40 px.
    // a.scrollRect = new flash.geom.Rectangle(20, 0, 10, 40) shows 10 px of blue at x = 20.
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000);
    // Shape 1 is red at 0..20 pixels and shape 2 blue at 20..40 pixels, both 40 pixels tall.
    w.tag(tags::DefineShape, square(1, 0, 400, 255, 0)).tag(tags::DefineShape, square(2, 400, 800, 0, 255));
    SwfWriter inner;
    inner.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0));
    inner.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(2).u16(2).matrix(0, 0)).showFrame().end();
    w.tag(tags::DefineSprite, testing::spriteBody(3, inner));
    // Sprite 3 placed as "a" at 400 twips, 20 pixels right.
    w.tag(tags::PlaceObject2, placeNamed(1, 3, "a", 400));
    // Arguments are pushed height, width, y, x, then the count 4, so the constructor sees
    // Rectangle(20, 0, 10, 40).
    w.tag(tags::DoAction, Actions()
                              .push({"a"}).op(op::GetVariable).push({"scrollRect", 40, 10, 0, 20, 4, "flash"})
                              .op(op::GetVariable).push({"geom"}).op(op::GetMember).push({"Rectangle"})
                              .op(op::NewMethod).op(op::SetMember)
                              .body());
    w.showFrame().end();
    // Frame 0 is rendered at 100 by 100 pixels with crisp edges, one pixel per stage pixel, so the
    // pixel checks sit exactly on the strip's borders.
    const Image image = renderFrame(swf::readMovie(w.fws()), 0, 100, 100, std::nullopt, Edges::Crisp);
    constexpr std::uint32_t kWhite = 0xffffffff, kBlue = 0xff0000ff;
    EXPECT_EQ(image.at(19, 5), kWhite);
    // Stage x 20 is the sprite origin, which now shows the rectangle's left edge, sprite x 20,
    // blue.
    EXPECT_EQ(image.at(20, 5), kBlue);
    EXPECT_EQ(image.at(29, 39), kBlue);
    EXPECT_EQ(image.at(30, 5), kWhite);   // cut at the rectangle's width
    EXPECT_EQ(image.at(25, 40), kWhite);  // and height
}

// Each scene puts sprite 3 (red, 0..20) as "a" at depth 1 and sprite 4 (blue, 20..40) as "m" at
// depth 2 moved -200 twips, so m covers 10..30; the only pixels both cover are 10..20.
TEST(Scripts, SetMaskShowsAClipOnlyWhereItsMaskIsAndHidesTheMask) {
    // Sprite "a" holds a red square at 0..20 px; sprite "m" a blue one at 20..40 px, placed
    // at x = -10 px so that it covers 10..30 px. a.setMask(m) leaves red at 10..20 px only.
    const auto scene = [](const Actions& script) {
        // The scene is built fresh per script so the masked and cleared renders share nothing.
        SwfWriter w;
        w.frameSize(0, 2000, 0, 2000);
        w.tag(tags::DefineShape, square(1, 0, 400, 255, 0)).tag(tags::DefineShape, square(2, 400, 800, 0, 255));
        // Ids 1 and 2 become sprites 3 and 4, each holding the shape of the same id at depth 1.
        for (std::uint16_t id : {1, 2}) {
            SwfWriter inner;
            inner.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(id).matrix(0, 0)).showFrame().end();
            w.tag(tags::DefineSprite, testing::spriteBody(static_cast<std::uint16_t>(id + 2), inner));
        }
        // m is placed at -200 twips, -10 pixels.
        w.tag(tags::PlaceObject2, placeNamed(1, 3, "a")).tag(tags::PlaceObject2, placeNamed(2, 4, "m", -200));
        w.tag(tags::DoAction, script.body()).showFrame().end();
        return renderFrame(swf::readMovie(w.fws()), 0, 100, 100, std::nullopt, Edges::Crisp);
    };
    // a.setMask(m): the mask clip is pushed as the one argument, then the count 1 and the clip the
    // method is called on.
    const auto setMask = [](std::string_view clip, std::string_view mask) {
        Actions a;
        a.push({mask}).op(op::GetVariable).push({1, clip}).op(op::GetVariable).push({"setMask"}).op(op::CallMethod).op(op::Pop);
        return a;
    };
    constexpr std::uint32_t kWhite = 0xffffffff, kRed = 0xffff0000, kBlue = 0xff0000ff;
    // Red shows only inside the overlap with m, and m itself is not drawn.
    const Image masked = scene(setMask("a", "m"));
    EXPECT_EQ(masked.at(5, 5), kWhite);
    EXPECT_EQ(masked.at(15, 5), kRed);
    // At 25 pixels only m's blue lies there, and a mask is not drawn.
    EXPECT_EQ(masked.at(25, 5), kWhite);
    // setMask(null) shows both again.
    const Image cleared = scene(Actions().raw(setMask("a", "m")).op(op::Push, Bytes().u8(2)).push({1, "a"}).op(op::GetVariable)
                                    .push({"setMask"}).op(op::CallMethod).op(op::Pop));
    // Push with type byte 2 is null; passing it to setMask removes the mask, so both sprites draw
    // again.
    EXPECT_EQ(cleared.at(5, 5), kRed);
    EXPECT_EQ(cleared.at(25, 5), kBlue);
}

// move(7) adds 7 to s._x, twice(4) reads its parameter from register 2 and returns 8 for s._y, and
// the onEnterFrame handler adds 5 to this._x through register 1 on each later tick.
TEST(Scripts, FunctionsAndEnterFrameHandlersRun) {
    // function move(dx) { s._x = s._x + dx; }  move(7);
    const Actions moveBody = Actions()
                                 .push({"s"}).op(op::GetVariable).push({"_x", "s"}).op(op::GetVariable).push({"_x"})
                                 .op(op::GetMember).push({"dx"}).op(op::GetVariable).op(op::Add2).op(op::SetMember);
    // s._y = twice(4), twice keeping n in register 2 and returning n * 2.
    const Actions twiceBody = Actions().pushRegister(2).push({2}).op(op::Multiply).op(op::Return);
    // s.onEnterFrame = function () { this._x = this._x + 5; }, this preloaded into register 1.
    const Actions stepBody = Actions()
                                 .pushRegister(1).push({"_x"}).pushRegister(1).push({"_x"}).op(op::GetMember)
                                 .push({5}).op(op::Add2).op(op::SetMember);
    // function defines a plain function with named parameters; function2 gives a register count, a
    // flags word and register-bound parameters, so twice's n lives in register 2.
    const Actions script = Actions()
                               .function("move", {"dx"}, moveBody)
                               .push({7, 1, "move"}).op(op::CallFunction).op(op::Pop)
                               .function2("twice", 3, 0, {{2, "n"}}, twiceBody)
                               .push({"s"}).op(op::GetVariable).push({"_y", 4, 1, "twice"}).op(op::CallFunction)
                               .op(op::SetMember)
                               .push({"s"}).op(op::GetVariable).push({"onEnterFrame"})
                               .function2("", 2, 0x0100, {}, stepBody).op(op::SetMember);
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::DefineShape, square(1, 0, 400, 255, 0));
    w.tag(tags::DefineSprite, countingSprite());
    w.tag(tags::PlaceObject2, placeNamed(1, 5, "s")).tag(tags::DoAction, script.body()).showFrame().end();
    ScriptedStage stage(w);
    // move(7) ran at construction: the script sits on frame 0, before any play call.
    EXPECT_EQ(stage.at(1).matrix.tx, 7 * 20);
    // twice(4) returned 8: 8 pixels is 160 twips.
    EXPECT_EQ(stage.at(1).matrix.ty, 8 * 20);
    stage.play(3);  // the handler runs once a tick from the next one on
    // After three ticks the handler has added 5 three times: 7 + 15 = 22 pixels, 440 twips.
    EXPECT_EQ(stage.at(1).matrix.tx, (7 + 3 * 5) * 20);
}

// The PlaceObject2 carries clip actions for load, enterFrame and mouseDown; load sets _x to 10,
// each enterFrame adds 5, and mouseDown, which would reset it to 0, never fires. The event flags
// are 16-bit before version 6 and 32-bit from it.
TEST(Scripts, PlacedSpritesRunTheirLoadAndEnterFrameEvents) {
    // onClipEvent(load) { _x = 10; }  onClipEvent(enterFrame) { _x = _x + 5; }  onClipEvent(mouseDown)
    // { _x = 0; } on sprite "s"; 16-bit event flags before version 6, 32-bit from it.
    const testing::ByteVector load = Actions().push({"_x", 10}).op(op::SetVariable).body();
    const testing::ByteVector enter =
        Actions().push({"_x", "_x"}).op(op::GetVariable).push({5}).op(op::Add2).op(op::SetVariable).body();
    const testing::ByteVector mouse = Actions().push({"_x", 0}).op(op::SetVariable).body();
    for (const std::uint8_t version : {5, 6}) {
        SCOPED_TRACE(int(version));
        // Builds an event flags field of the width the version needs, with the given low byte and
        // zero upper bytes.
        const auto flags = [version](std::uint8_t first) -> testing::ByteVector {
            return version >= 6 ? Bytes().u8(first).u8(0).u8(0).u8(0) : Bytes().u8(first).u8(0);
        };
        Bytes place;
        // Flags 0x80, 0x20, 0x04 and 0x02 mark clip actions, a name, a matrix and a character:
        // sprite 5 at depth 1 named "s".
        place.u8(0x80 | 0x20 | 0x04 | 0x02).u16(1).u16(5).matrix(0, 0).str("s");
        // A reserved u16 of 0, then the union of all events used, 0x13 = 0x01 | 0x02 | 0x10.
        place.u16(0).raw(flags(0x13));
        // Each record is its event flags, the action body's size as u32, then the body.
        for (const auto& [event, body] : {std::pair{0x01, load}, std::pair{0x02, enter}, std::pair{0x10, mouse}}) {
            place.raw(flags(static_cast<std::uint8_t>(event))).u32(static_cast<std::uint32_t>(body.size())).raw(body);
        }
        // Zero flags end the clip action records.
        place.raw(flags(0));
        SwfWriter w;
        w.version(version).frameSize(0, 2000, 0, 2000).tag(tags::DefineShape, square(1, 0, 400, 255, 0));
        w.tag(tags::DefineSprite, countingSprite()).tag(tags::PlaceObject2, place).showFrame().end();
        ScriptedStage stage(w);
        // load ran when the clip was placed: 10 pixels, 200 twips.
        EXPECT_EQ(stage.at(1).matrix.tx, 10 * 20);
        stage.play(2);
        // Two enterFrames add 10, to 20 pixels, 400 twips; the unfired mouseDown left it alone.
        EXPECT_EQ(stage.at(1).matrix.tx, 20 * 20);
    }
}

// Clips made by script sit at 16384 plus the depth the script asked for: c1 at depth 1 is 16385,
// holder at 2 is 16386, c2 at 3 is 16387, and inner at depth 0 inside holder is 16384.
TEST(Scripts, AttachDuplicateAndRemoveSprites) {
    // Sprite 5 exported as "Counter". Frame 0: c1 = attachMovie("Counter", "c1", 1);
    // c1._x = 50; createEmptyMovieClip("holder", 2).attachMovie("Counter", "inner", 0);
    // c1.duplicateMovieClip("c2", 3); c2._y = 30. Frame 1: c1.removeMovieClip().
    const Actions first = Actions()
                              .push({1, "c1", "Counter", 3, "_root"}).op(op::GetVariable).push({"attachMovie"})
                              .op(op::CallMethod).push({"_x", 50}).op(op::SetMember)
                              .push({0, "inner", "Counter", 3, 2, "holder", 2, "_root"}).op(op::GetVariable)
                              .push({"createEmptyMovieClip"}).op(op::CallMethod).push({"attachMovie"})
                              .op(op::CallMethod).op(op::Pop)
                              .push({3, "c2", 2, "c1"}).op(op::GetVariable).push({"duplicateMovieClip"})
                              .op(op::CallMethod).push({"_y", 30}).op(op::SetMember);
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::DefineShape, square(1, 0, 400, 255, 0));
    w.tag(tags::DefineSprite, countingSprite());
    // ExportAssets with one entry: sprite 5 under the name "Counter", which attachMovie looks up.
    w.tag(tags::ExportAssets, Bytes().u16(1).u16(5).str("Counter"));
    w.tag(tags::DoAction, first.body()).showFrame();
    w.tag(tags::DoAction, Actions().push({0, "c1"}).op(op::GetVariable).push({"removeMovieClip"})
                              .op(op::CallMethod).op(op::Pop).body());
    w.showFrame().end();
    ScriptedStage stage(w);
    const DisplayList& list = stage.root.objects();
    // ASSERT stops the test here if any clip is missing, so the at() calls below never look up an
    // absent depth.
    ASSERT_TRUE(list.contains(16385) && list.contains(16386) && list.contains(16387));
    EXPECT_EQ(list.at(16385).name, "c1");
    // c1._x = 50 pixels is 1000 twips.
    EXPECT_EQ(list.at(16385).matrix.tx, 1000);
    EXPECT_EQ(list.at(16387).name, "c2");
    // c2 was only given _y, so its tx of 1000 came from c1.
    EXPECT_EQ(list.at(16387).matrix.tx, 1000);  // the duplicate keeps the original's placement
    EXPECT_EQ(list.at(16387).matrix.ty, 600);
    // attachMovie on the holder put inner in the holder's own display list, at 16384.
    EXPECT_TRUE(list.at(16386).sprite->objects().contains(16384));
    // The duplicate starts on frame 0, not on the frame its original had reached.
    EXPECT_EQ(stage.spriteFrame(16387), 0);
    stage.play(1);
    // Frame 1's removeMovieClip took c1 off the list.
    EXPECT_FALSE(list.contains(16385));
    // The main timeline loops back over frame 0, where the script runs again, yet the clips
    // scripts made stay listed.
    stage.play(1);  // the main timeline loops: what scripts made stays
    EXPECT_TRUE(list.contains(16386) && list.contains(16387));
}

// A bare createEmptyMovieClip call from the sprite's own frame 0 script acts on the sprite that
// runs the script: the new clip lands in s's list at 16385, not in the root's.
TEST(Scripts, AMethodCalledByNameAloneIsTheScriptsOwnTimelines) {
    // In sprite s: createEmptyMovieClip("m", 1), a function the movie does not define.
    const Actions script = Actions().push({1, "m", 2, "createEmptyMovieClip"}).op(op::CallFunction).op(op::Pop);
    ScriptedStage stage(mainWithScript(Actions().body(), script.body()));
    // stage.at(1) is s; the clip made by its script is in its list.
    EXPECT_TRUE(stage.at(1).sprite->objects().contains(16385));
    EXPECT_FALSE(stage.root.objects().contains(16385));
}

// A DoInitAction for sprite 5 defines class C with a MovieClip prototype and registers it for
// "Counter"; the frame script then attaches Counter, calls C's method on it, and builds a plain
// object with new P(21).
TEST(Scripts, ClassesAsTheyCompileRegisteredForClipsAndMadeWithNew) {
    // DoInitAction: C = function () { this._y = 30; }; C.prototype = new MovieClip();
    // C.prototype.moveRight = function (dx) { this._x = dx; }; Object.registerClass("Counter", C);
    const Actions init =
        Actions()
            .push({"C"}).function("", {}, Actions().push({"this"}).op(op::GetVariable).push({"_y", 30}).op(op::SetMember))
            .op(op::SetVariable)
            .push({"C"}).op(op::GetVariable).push({"prototype", 0, "MovieClip"}).op(op::NewObject).op(op::SetMember)
            .push({"C"}).op(op::GetVariable).push({"prototype"}).op(op::GetMember).push({"moveRight"})
            .function("", {"dx"}, Actions().push({"this"}).op(op::GetVariable).push({"_x", "dx"}).op(op::GetVariable).op(op::SetMember))
            .op(op::SetMember)
            .push({"C"}).op(op::GetVariable).push({"Counter", 2, "Object"}).op(op::GetVariable).push({"registerClass"})
            .op(op::CallMethod).op(op::Pop);
    // attachMovie("Counter", "c", 1); c.moveRight(25);
    // function P(v) { this.v = v; } P.prototype.twice = function () { return this.v * 2; }
    // c._xscale = new P(21).twice();
    const Actions script =
        Actions()
            .push({1, "c", "Counter", 3, "attachMovie"}).op(op::CallFunction).op(op::Pop)
            .push({25, 1, "c"}).op(op::GetVariable).push({"moveRight"}).op(op::CallMethod).op(op::Pop)
            .function("P", {"v"}, Actions().push({"this"}).op(op::GetVariable).push({"v", "v"}).op(op::GetVariable).op(op::SetMember))
            .push({"P"}).op(op::GetVariable).push({"prototype"}).op(op::GetMember).push({"twice"})
            .function("", {}, Actions().push({"this"}).op(op::GetVariable).push({"v"}).op(op::GetMember).push({2})
                                  .op(op::Multiply).op(op::Return))
            .op(op::SetMember)
            .push({"c"}).op(op::GetVariable).push({"_xscale", 0, 21, 1, "P"}).op(op::NewObject).push({"twice"})
            .op(op::CallMethod).op(op::SetMember);
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::DefineShape, square(1, 0, 400, 255, 0));
    w.tag(tags::DefineSprite, countingSprite());
    w.tag(tags::ExportAssets, Bytes().u16(1).u16(5).str("Counter"));
    // DoInitAction bodies start with the id of the sprite they belong to, 5 here.
    w.tag(tags::DoInitAction, Bytes().u16(5).raw(init.body()));
    w.tag(tags::DoAction, script.body()).showFrame().end();
    ScriptedStage stage(w);
    const DisplayObject& c = stage.at(16385);
    // 30 pixels is 600 twips.
    EXPECT_EQ(c.matrix.ty, 30 * 20);  // the constructor ran on the attached clip
    // moveRight(25) set _x to 25 pixels, 500 twips.
    EXPECT_EQ(c.matrix.tx, 25 * 20);  // a method of the class's prototype
    // new P(21).twice() is 42, so _xscale 42 makes a horizontal scale of 0.42.
    EXPECT_NEAR(c.matrix.a, 0.42, 1e-9);
}

// Inside sprite 5, shape 1 is placed as "sh" with an enterFrame clip action that sets _y to 50;
// the sprite's frame script sets sh._x = 40. The test checks that the sprite moves and the shape
// does not.
TEST(Scripts, ANameGivenToAShapeStandsForItsTimelineAndShapesRunNoClipEvents) {
    // A shape named "sh" with an enterFrame clip event that would move it; frame script:
    // sh._x = 40, which moves the sprite holding it.
    const Actions moveSh = Actions().push({"sh"}).op(op::GetVariable).push({"_x", 40}).op(op::SetMember);
    // The enterFrame action that is expected never to run on the shape.
    const Actions moveSelf = Actions().push({"_y", 50}).op(op::SetVariable);
    SwfWriter inner;
    Bytes place;
    // Same flags as the clip event test: clip actions, name, matrix and character, but the
    // character is shape 1.
    place.u8(0x80 | 0x20 | 0x04 | 0x02).u16(1).u16(1).matrix(0, 0).str("sh");
    // Reserved u16, all-events flags, one enterFrame record of u32 flags, size and body, then a
    // zero u32 to end.
    place.u16(0).u32(0x02).u32(0x02).u32(static_cast<std::uint32_t>(moveSelf.body().size())).raw(moveSelf.body()).u32(0);
    inner.tag(tags::PlaceObject2, place).tag(tags::DoAction, moveSh.body()).showFrame().end();
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::DefineShape, square(1, 0, 400, 255, 0));
    w.tag(tags::DefineSprite, testing::spriteBody(5, inner));
    w.tag(tags::PlaceObject2, placeNamed(1, 5, "s")).showFrame().end();
    ScriptedStage stage(w);
    // Two ticks give the enterFrame action two chances to run.
    stage.play(2);
    // sh._x = 40 moved the sprite s: 40 pixels, 800 twips.
    EXPECT_EQ(stage.at(1).matrix.tx, 40 * 20);
    const DisplayObject& shape = stage.at(1).sprite->objects().at(1);
    // The shape keeps its placement at (0, 0); no clip action moved it.
    EXPECT_EQ(shape.matrix.tx, 0);
    EXPECT_EQ(shape.matrix.ty, 0);
}

// getNextHighestDepth gives the new clip g script depth 0, so it lands at 16384 next to s at depth
// 1. A radial gradient with a box matrix is set, then a second call with arrays of unequal length
// must change nothing, and a call with no type ends the fill.
TEST(Scripts, GradientFillsFromArraysAndABoxAtTheNextHighestDepth) {
    // createEmptyMovieClip("g", getNextHighestDepth());
    // g.beginGradientFill("radial", [0xff0000, 0x0000ff], [100, 50], [0, 255],
    //                     {matrixType: "box", x: 0, y: 0, w: 100, h: 50, r: 0}, "reflect");
    const Actions make = Actions()
                             .push({0, "getNextHighestDepth"}).op(op::CallFunction)
                             .push({"g", 2, "createEmptyMovieClip"}).op(op::CallFunction).op(op::Pop)
                             .push({"reflect", "matrixType", "box", "x", 0, "y", 0, "w", 100, "h", 50, "r", 0, 6})
                             .op(op::InitObject)
                             .push({255, 0, 2}).op(swf::op::InitArray)
                             .push({50, 100, 2}).op(swf::op::InitArray)
                             .push({0x0000ff, 0xff0000, 2}).op(swf::op::InitArray)
                             .push({"radial", 6, "g"}).op(op::GetVariable).push({"beginGradientFill"})
                             .op(op::CallMethod).op(op::Pop);
    // Arrays of different lengths make no gradient and change nothing.
    const Actions mismatched = Actions()
                                   .push({"matrixType", "box", 1}).op(op::InitObject)
                                   .push({255, 1}).op(swf::op::InitArray)
                                   .push({50, 100, 2}).op(swf::op::InitArray)
                                   .push({0x0000ff, 0xff0000, 2}).op(swf::op::InitArray)
                                   .push({"linear", 5, "g"}).op(op::GetVariable).push({"beginGradientFill"})
                                   .op(op::CallMethod).op(op::Pop);
    // Without a type the fill ends.
    const Actions end = Actions().push({0, "g"}).op(op::GetVariable).push({"beginGradientFill"}).op(op::CallMethod).op(op::Pop);

    // The mismatched call runs after make; the checks below find make's fill unchanged.
    ScriptedStage made(mainWithScript(Actions().raw(make).raw(mismatched).body()));
    made.play(1);
    // The object at 16384 is the clip g, made at script depth 0.
    const Drawing& drawing = *made.root.objects().at(16384).drawing;
    ASSERT_EQ(drawing.shape.groups.front().fills.size(), 1u);
    // drawing.fill is 1, the one fill style in use.
    EXPECT_EQ(drawing.fill, 1);
    const swf::FillStyle& fill = drawing.shape.groups.front().fills.front();
    EXPECT_EQ(fill.kind, swf::FillKind::RadialGradient);
    EXPECT_EQ(fill.gradient.spread, swf::SpreadMode::Reflect);
    ASSERT_EQ(fill.gradient.stops.size(), 2u);
    // InitArray's first element is the first value popped, so [0xff0000, 0x0000ff] gives red as
    // stop 0 and blue as stop 1.
    EXPECT_EQ(fill.gradient.stops[0].color, (swf::Rgba{255, 0, 0, 255}));
    // An alpha of 50 percent is stored as 127.
    EXPECT_EQ(fill.gradient.stops[1].color, (swf::Rgba{0, 0, 255, 127}));  // 50% as beginFill reads it
    EXPECT_EQ(fill.gradient.stops[1].ratio, 255);
    // A box w by h gives a scale of w / 1638.4 and h / 1638.4: 100 / 1638.4 across and 50 / 1638.4
    // down.
    EXPECT_DOUBLE_EQ(fill.matrix.a, 100 / 1638.4);
    EXPECT_DOUBLE_EQ(fill.matrix.d, 50 / 1638.4);
    // The box's centre, x + w / 2 = 50 pixels, is 1000 twips; y + h / 2 = 25 pixels is 500.
    EXPECT_DOUBLE_EQ(fill.matrix.tx, 50 * 20.0);
    EXPECT_DOUBLE_EQ(fill.matrix.ty, 25 * 20.0);

    // A second stage runs make followed by a beginGradientFill with no arguments.
    ScriptedStage ended(mainWithScript(Actions().raw(make).raw(end).body()));
    ended.play(1);
    // Fill index 0 means no fill is in use.
    EXPECT_EQ(ended.root.objects().at(16384).drawing->fill, 0);
}

// createGradientBox(200, 100, 0, 10, 20) gives tx = 10 + 200 / 2 = 110 pixels and a = 200 /
// 1638.4; the script multiplies a by 16384 / 10 to get 200 back, since it pushes only integers.
TEST(Scripts, AGeomMatrixMakesAGradientBox) {
    // m = new flash.geom.Matrix(); m.createGradientBox(200, 100, 0, 10, 20);
    // s._x = m.tx; s._y = m.a * 1638.4;
    const Actions script = Actions()
                               .push({"m", 0, "flash"}).op(op::GetVariable).push({"geom"}).op(op::GetMember)
                               .push({"Matrix"}).op(op::NewMethod).op(op::SetVariable)
                               .push({20, 10, 0, 100, 200, 5, "m"}).op(op::GetVariable).push({"createGradientBox"})
                               .op(op::CallMethod).op(op::Pop)
                               .push({"s"}).op(op::GetVariable).push({"_x", "m"}).op(op::GetVariable).push({"tx"})
                               .op(op::GetMember).op(op::SetMember)
                               .push({"s"}).op(op::GetVariable).push({"_y", "m"}).op(op::GetVariable).push({"a"})
                               .op(op::GetMember).push({16384, 10}).op(op::Divide).op(op::Multiply).op(op::SetMember);
    ScriptedStage stage(mainWithScript(script.body()));
    stage.play(1);
    // m.tx is 110, so _x is 110 pixels, 2200 twips.
    EXPECT_EQ(stage.at(1).matrix.tx, (10 + 100) * 20);
    // m.a * 1638.4 = 200 pixels, 4000 twips.
    EXPECT_EQ(stage.at(1).matrix.ty, 200 * 20);
}

// Each method must change m itself: (10, 20) is scaled to (20, 60), moved to (25, 65), then turned
// a quarter to (-65, 25); n, a clone of m, is inverted and concatenated onto m, leaving the
// identity.
TEST(Scripts, AGeomMatrixIsChangedInPlaceByItsMethods) {
    // m = new flash.geom.Matrix(1, 0, 0, 1, 10, 20); m.scale(2, 3); m.translate(5, 5);
    // m.rotate(Math.PI / 2); s._x = m.tx;
    // n = m.clone(); n.invert(); m.concat(n); s._y = m.a * 100 + m.ty;
    const auto call = [](Actions& a, const char* object, const char* name) {
        // The arguments and their count are already on the stack when this pushes the object and
        // method name; Pop drops the result.
        a.push({object}).op(op::GetVariable).push({name}).op(op::CallMethod).op(op::Pop);
    };
    Actions script;
    // Matrix(a=1, b=0, c=0, d=1, tx=10, ty=20), pushed last to first with the count 6.
    script.push({"m", 20, 10, 1, 0, 0, 1, 6, "flash"}).op(op::GetVariable).push({"geom"}).op(op::GetMember)
        .push({"Matrix"}).op(op::NewMethod).op(op::SetVariable);
    // scale(2, 3): 3, then 2, then the count 2.
    script.push({3, 2, 2});
    call(script, "m", "scale");
    script.push({5, 5, 2});
    call(script, "m", "translate");
    // Math.PI / 2 is computed on the stack as the single argument, then the count 1.
    script.push({"Math"}).op(op::GetVariable).push({"PI"}).op(op::GetMember).push({2}).op(op::Divide).push({1});
    call(script, "m", "rotate");
    script.push({"s"}).op(op::GetVariable).push({"_x", "m"}).op(op::GetVariable).push({"tx"}).op(op::GetMember)
        .op(op::SetMember);
    // clone takes no arguments; n is a separate Matrix, so inverting it leaves m as it is.
    script.push({"n", 0, "m"}).op(op::GetVariable).push({"clone"}).op(op::CallMethod).op(op::SetVariable);
    script.push({0});
    call(script, "n", "invert");
    script.push({"n"}).op(op::GetVariable).push({1});
    call(script, "m", "concat");
    script.push({"s"}).op(op::GetVariable).push({"_y", "m"}).op(op::GetVariable).push({"a"}).op(op::GetMember)
        .push({100}).op(op::Multiply).push({"m"}).op(op::GetVariable).push({"ty"}).op(op::GetMember).op(op::Add2)
        .op(op::SetMember);
    ScriptedStage stage(mainWithScript(script.body()));
    // One tick runs the whole script on frame 1.
    stage.play(1);
    // (10, 20) scaled to (20, 60), moved to (25, 65), turned a quarter to (-65, 25).
    EXPECT_NEAR(stage.at(1).matrix.tx, -65 * 20, 1e-6);
    // A matrix concatenated with its inverse is the identity.
    EXPECT_NEAR(stage.at(1).matrix.ty, 100 * 20, 1e-6);
}

// with(c) runs the bare moveTo, beginFill and lineTo calls as c's methods, drawing a fill from x
// 10 to 160 that is never closed; s._x then takes c's _width, 150 pixels.
TEST(Scripts, BareDrawingCallsInsideWithDrawIntoItsClip) {
    // c = createEmptyMovieClip("c", 1); with (c) { moveTo(10, 20); beginFill(0xff0000);
    // lineTo(10, 70); lineTo(160, 70); lineTo(160, 20); }  (no endFill)
    const auto call = [](Actions& a, const char* name, std::initializer_list<std::int32_t> args) {
        // Arguments are pushed in reverse, then the count and the function name for CallFunction.
        for (auto it = std::rbegin(args); it != std::rend(args); ++it) {
            a.push({*it});
        }
        a.push({static_cast<std::int32_t>(args.size()), name}).op(op::CallFunction).op(op::Pop);
    };
    Actions body;
    call(body, "moveTo", {10, 20});
    call(body, "beginFill", {0xff0000});
    call(body, "lineTo", {10, 70});
    call(body, "lineTo", {160, 70});
    call(body, "lineTo", {160, 20});
    Actions script;
    script.push({"c", 1, "c", 2, "_root"}).op(op::GetVariable).push({"createEmptyMovieClip"}).op(op::CallMethod)
        .op(op::SetVariable);
    // The clip c is pushed as the object that with runs the body on.
    script.push({"c"}).op(op::GetVariable).with(body);
    script.push({"s"}).op(op::GetVariable).push({"_x", "c"}).op(op::GetVariable).push({"_width"}).op(op::GetMember)
        .op(op::SetMember);
    ScriptedStage stage(mainWithScript(script.body()));
    stage.play(1);
    // The open fill spans 10..160 pixels: _width 150 pixels, 3000 twips.
    EXPECT_EQ(stage.at(1).matrix.tx, 150 * 20);  // the open fill counts in the clip's width
    // c sits at script depth 1, 16385, and holds the drawing.
    EXPECT_TRUE(stage.root.objects().at(16385).drawing);
    // s itself got no drawing, so the bare calls did not fall through to the outer timeline.
    EXPECT_FALSE(stage.at(1).drawing);
}

// Stage.width is read from the movie's 2000-twip frame size, and Key.isDown never reports a key:
// _y is Key.LEFT, 37, plus Number(false), 0.
TEST(Scripts, StageHasTheMoviesSizeAndNoKeyIsEverDown) {
    // s._x = Stage.width; s._y = Key.LEFT + Number(Key.isDown(Key.LEFT));
    const Actions script = Actions()
                               .push({"s"}).op(op::GetVariable).push({"_x", "Stage"}).op(op::GetVariable)
                               .push({"width"}).op(op::GetMember).op(op::SetMember)
                               .push({"s"}).op(op::GetVariable).push({"_y", "Key"}).op(op::GetVariable)
                               .push({"LEFT"}).op(op::GetMember)
                               .push({"Key"}).op(op::GetVariable).push({"LEFT"}).op(op::GetMember)
                               .push({1, "Key"}).op(op::GetVariable).push({"isDown"}).op(op::CallMethod)
                               .push({1, "Number"}).op(op::CallFunction).op(op::Add2).op(op::SetMember);
    ScriptedStage stage(mainWithScript(script.body()));
    stage.play(1);
    // Stage.width 100 pixels: tx 2000 twips.
    EXPECT_EQ(stage.at(1).matrix.tx, 100 * 20);  // the stage is 2000 twips wide
    // 37 + 0 = 37 pixels, 740 twips.
    EXPECT_EQ(stage.at(1).matrix.ty, 37 * 20);
}

// Only the sum of Selection.getBeginIndex(), System.capabilities.screenResolutionX and isFinite(1)
// is checked: it must be 1024 pixels.
TEST(Scripts, SelectionAndSystemArePresent) {
    // s._x = Selection.getBeginIndex() + System.capabilities.screenResolutionX + isFinite(1)
    const Actions script = Actions().push({"s"}).op(op::GetVariable).push({"_x"}).raw(Actions().push({0, "Selection"}).op(op::GetVariable).push({"getBeginIndex"}).op(op::CallMethod)
                                                 .push({"System"}).op(op::GetVariable).push({"capabilities"}).op(op::GetMember)
                                                 .push({"screenResolutionX"}).op(op::GetMember).op(op::Add2)
                                                 .push({1, 1, "isFinite"}).op(op::CallFunction).op(op::Add2)).op(op::SetMember);
    ScriptedStage stage(mainWithScript(script.body()));
    stage.play(1);
    EXPECT_EQ(stage.at(1).matrix.tx, 1024 * 20);
}

// Push with type byte 3 is undefined; CallMethod given undefined as the method name calls f
// itself, with 33 as n, so _x becomes 33 pixels, 660 twips.
TEST(Scripts, CallMethodWithoutANameCallsTheFunctionItself) {
    // f = function (n) { s._x = n; }; f[undefined](33);
    const Actions script = Actions()
                               .push({"f"})
                               .function("", {"n"}, Actions().push({"s"}).op(op::GetVariable).push({"_x", "n"})
                                                        .op(op::GetVariable).op(op::SetMember))
                               .op(op::SetVariable)
                               .push({33, 1, "f"}).op(op::GetVariable).op(op::Push, Bytes().u8(3))
                               .op(op::CallMethod).op(op::Pop);
    // The function is defined and called in frame 1's script.
    ScriptedStage stage(mainWithScript(script.body()));
    stage.play(1);
    EXPECT_EQ(stage.at(1).matrix.tx, 33 * 20);
}

// c1 starts at 16385 and holder at 16386; after holder.swapDepths(c1) they trade places, and the
// stop call must reach inner through the path "holder.inner" in its new place.
TEST(Scripts, SwappedSpritesDrawInEachOthersPlaceAndKeepTheirScriptsWorking) {
    // c1 = attachMovie("Counter", "c1", 1); createEmptyMovieClip("holder", 2) holding "inner";
    // holder.swapDepths(c1); then the inner sprite stops itself through its new path.
    const Actions script = Actions()
                               .push({1, "c1", "Counter", 3, "_root"}).op(op::GetVariable).push({"attachMovie"})
                               .op(op::CallMethod).op(op::Pop)
                               .push({0, "inner", "Counter", 3, 2, "holder", 2, "_root"}).op(op::GetVariable)
                               .push({"createEmptyMovieClip"}).op(op::CallMethod).push({"attachMovie"})
                               .op(op::CallMethod).op(op::Pop)
                               .push({"c1"}).op(op::GetVariable).push({1, "holder"}).op(op::GetVariable)
                               .push({"swapDepths"}).op(op::CallMethod)
                               .op(op::Pop)
                               .push({0, "holder.inner"}).op(op::GetVariable).push({"stop"}).op(op::CallMethod)
                               .op(op::Pop);
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::DefineShape, square(1, 0, 400, 255, 0));
    w.tag(tags::DefineSprite, countingSprite());
    w.tag(tags::ExportAssets, Bytes().u16(1).u16(5).str("Counter"));
    w.tag(tags::DoAction, script.body()).showFrame().end();
    ScriptedStage stage(w);
    const DisplayList& list = stage.root.objects();
    // ASSERT first, so the at() lookups below only run when both depths exist.
    ASSERT_TRUE(list.contains(16385) && list.contains(16386));
    EXPECT_EQ(list.at(16385).name, "holder");
    // c1 is now at holder's old depth.
    EXPECT_EQ(list.at(16386).name, "c1");
    const TimelinePlayer& inner = *list.at(16385).sprite->objects().at(16384).sprite;
    // inner's path follows its parent to 16385, the depth holder took.
    EXPECT_EQ(inner.path(), (DisplayPath{16385, 16384}));
    stage.play(2);
    // stop reached inner, so two ticks leave it on frame 0.
    EXPECT_EQ(inner.frame(), 0);
}

// Inside c at 16385, the exported sprite k at 16384 draws red at 0..20 by 0..40 pixels; a green
// square 30..60 is drawn and closed by endFill, then a 2 pixel blue line runs down x = 70.
TEST(Scripts, DrawingsGoUnderTheChildrenOfTheSpritesScriptsMake) {
    // c = createEmptyMovieClip("c", 1), holding the exported sprite at 0..20 x 0..40 px;
    // c.beginFill(0x00ff00) square 30..60; c.lineStyle(2, 0x0000ff) from (70, 10) to (70, 60).
    const auto call = [](Actions& a, const char* name, std::initializer_list<std::int32_t> args) {
        // Arguments reversed, then the count, the clip c, the method name, CallMethod and Pop.
        for (auto it = std::rbegin(args); it != std::rend(args); ++it) {
            a.push({*it});
        }
        a.push({static_cast<std::int32_t>(args.size()), "c"}).op(op::GetVariable).push({name}).op(op::CallMethod)
            .op(op::Pop);
    };
    Actions script;
    script.push({1, "c", 2, "_root"}).op(op::GetVariable).push({"createEmptyMovieClip"}).op(op::CallMethod)
        .op(op::Pop);
    // attachMovie on c, depth 0, puts the exported sprite at 16384 inside c.
    script.push({0, "k", "Counter", 3, "c"}).op(op::GetVariable).push({"attachMovie"}).op(op::CallMethod)
        .op(op::Pop);
    // beginFill(0x00ff00, 100): colour and alpha in percent.
    call(script, "beginFill", {0x00ff00, 100});
    call(script, "moveTo", {30, 30});
    call(script, "lineTo", {60, 30});
    call(script, "lineTo", {60, 60});
    call(script, "lineTo", {30, 60});
    call(script, "endFill", {});
    // lineStyle(2, 0x0000ff, 100): a thickness of 2 pixels in blue.
    call(script, "lineStyle", {2, 0x0000ff, 100});
    call(script, "moveTo", {70, 10});
    call(script, "lineTo", {70, 60});
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::DefineShape, square(1, 0, 400, 255, 0));
    w.tag(tags::DefineSprite, countingSprite());
    w.tag(tags::ExportAssets, Bytes().u16(1).u16(5).str("Counter"));
    w.tag(tags::DoAction, script.body()).showFrame().end();
    // Frame 0 at 100 by 100 pixels, one pixel per stage pixel, crisp edges.
    const Image image = renderFrame(swf::readMovie(w.fws()), 0, 100, 100, std::nullopt, Edges::Crisp);
    EXPECT_EQ(image.at(10, 10), 0xffff0000);  // the attached sprite
    EXPECT_EQ(image.at(45, 45), 0xff00ff00);  // the fill, closed by endFill
    // Just left of the green square's edge at 30.
    EXPECT_EQ(image.at(29, 45), 0xffffffff);
    EXPECT_EQ(image.at(70, 35), 0xff0000ff);  // the line
    // The 2 pixel line at x = 70 does not reach x = 75.
    EXPECT_EQ(image.at(75, 35), 0xffffffff);
}

// A one-frame movie holds one placement of sprite 3, with an enterFrame clip action adding 10 to
// _x; the test renders frame index 3 to check that the clip still moves on each tick although no
// frame changes.
TEST(Scripts, AMovieOfOneFrameStillMovesWhenItsScriptsDo) {
    // A one-frame sprite whose enterFrame event moves it 10 pixels a tick, in a one-frame movie.
    const testing::ByteVector enter =
        Actions().push({"_x", "_x"}).op(op::GetVariable).push({10}).op(op::Add2).op(op::SetVariable).body();
    SwfWriter inner;
    inner.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0)).showFrame().end();
    Bytes place;
    // Flags 0x80, 0x04 and 0x02: clip actions, matrix and character, with no name.
    place.u8(0x80 | 0x04 | 0x02).u16(1).u16(3).matrix(0, 0);
    // Reserved u16, all-events flags 0x02, one enterFrame record with its size and body, then a
    // zero u32 to end.
    place.u16(0).u32(0x02).u32(0x02).u32(static_cast<std::uint32_t>(enter.size())).raw(enter).u32(0);
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::DefineShape, square(1, 0, 400, 255, 0));
    w.tag(tags::DefineSprite, testing::spriteBody(3, inner)).tag(tags::PlaceObject2, place).showFrame().end();
    // The event runs on every tick from the first: frame 3 has the sprite at 40 pixels.
    const Image image = renderFrame(swf::readMovie(w.fws()), 3, 100, 100, std::nullopt, Edges::Crisp);
    // At 40 pixels the red square covers 40..60, so 45 is red.
    EXPECT_EQ(image.at(45, 10), 0xffff0000);
    // 35 is left of the moved square.
    EXPECT_EQ(image.at(35, 10), 0xffffffff);
}

// A dynamic text field, placed as "tf", starts with the text "A"; each case may bind it to a
// variable or set its text, and the count of "A" glyphs drawn shows which text it ended with.
TEST(Scripts, TextFieldsShowTheTextScriptsGiveThem) {
    // Glyph "A" is a box 10 pixels wide; glyph k of a line covers x 2 + 10k .. 12 + 10k.
    struct Case {
        const char* what;
        std::string variable;
        testing::ByteVector script;
        int glyphs;
    };
    const Case cases[] = {
        {"own text", "", Actions().body(), 1},
        {"bound variable", "label", Actions().push({"label", "AAA"}).op(op::SetVariable).body(), 3},
        {"bound through _root", "_root.label", Actions().push({"label", "AA"}).op(op::SetVariable).body(), 2},
        {"bound, other variable set", "label", Actions().push({"other", "AAA"}).op(op::SetVariable).body(), 1},
        {"text property", "",
         Actions().push({"tf"}).op(op::GetVariable).push({"text", "AA"}).op(op::SetMember).body(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwfWriter w;
        w.frameSize(0, 2000, 0, 2000);
        w.tag(tags::DefineFont3, testing::FontBody("Boxes").glyph(U'A', 10240).body(1));
        // The last argument is the bound variable name; the cases leave it empty for no binding.
        w.tag(tags::DefineEditText, testing::editTextBody(2, 2000, 2000, 0, 0x01, 1, 400, "A", c.variable));
        w.tag(tags::PlaceObject2, placeNamed(1, 2, "tf")).tag(tags::DoAction, c.script).showFrame().end();
        const Image image = renderFrame(swf::readMovie(w.fws()), 0, 100, 100, std::nullopt, Edges::Crisp);
        // Glyph k covers 2 + 10k .. 12 + 10k, so x = 7 + 10k is its middle; four places allow a
        // count up to three plus one that must stay white.
        for (int k = 0; k < 4; ++k) {
            // Drawn exactly where k is below the expected glyph count, white past it.
            EXPECT_EQ(image.at(7 + 10 * k, 12) != 0xffffffff, k < c.glyphs) << "glyph " << k;
        }
    }
}

// s._x = the value `expression` leaves on the stack, after `before` ran.
Actions setXTo(const Actions& before, const Actions& expression) {
    // Pushes s, "_x", then the expression's value, so SetMember writes the value into s._x and the
    // checks read it as 20 times the value in twips.
    return Actions().raw(before).push({"s"}).op(op::GetVariable).push({"_x"}).raw(expression).op(op::SetMember);
}

// A delete returns whether it removed something; for-in must add up the members 1 + 2 + 4 = 7;
// instanceof follows __proto__. Each result ends up in s._x.
TEST(Scripts, DeleteForInAndInstanceOf) {
    // Action codes named here because op does not name them.
    constexpr std::uint8_t kDelete = 0x3a, kDelete2 = 0x3b, kEnumerate = 0x46, kInstanceOf = 0x54, kEnumerate2 = 0x55;
    // o = {a: 1, b: 2, c: 4}; sum = 0
    const Actions objectAndSum =
        Actions().push({"o", "a", 1, "b", 2, "c", 4, 3}).op(op::InitObject).op(op::SetVariable).push({"sum", 0}).op(op::SetVariable);
    // for (k in ...) sum += o[k], as compilers write it, after `enumerate` pushed the names.
    const auto forIn = [&](const Actions& enumerate) {
        // Register 0 holds the member name that the loop's StoreRegister kept, so o[name] is added
        // to sum.
        const Actions body = Actions().push({"sum", "sum"}).op(op::GetVariable).push({"o"}).op(op::GetVariable).pushRegister(0)
                                 .op(op::GetMember).op(op::Add2).op(op::SetVariable);
        // Byte size of the body, needed to work out both branch offsets.
        const auto bodySize = static_cast<std::int16_t>(body.size());
        // The enumerate op leaves null under the names; each pass stores the top into register 0,
        // then Equals2 compares it with null. If skips the body and the 5-byte Jump when null is
        // reached. Jump goes back over 14 bytes (StoreRegister 4, Push 4, Equals2 1, If 5), the
        // body and itself, landing on StoreRegister.
        return Actions().raw(objectAndSum).raw(enumerate)
            .op(op::StoreRegister, Bytes().u8(0)).op(op::Push, Bytes().u8(2)).op(op::Equals2)
            .branch(op::If, static_cast<std::int16_t>(bodySize + 5)).raw(body)
            .branch(op::Jump, static_cast<std::int16_t>(-(14 + bodySize + 5)))
            .push({"sum"}).op(op::GetVariable);
    };
    // function F() {}; function G() {}; o = new F()
    const Actions classes = Actions().function("F", {}, Actions()).function("G", {}, Actions())
                                .push({"o", 0, "F"}).op(op::NewObject).op(op::SetVariable);
    // Each case gives a script and the value s._x must hold, in pixels.
    const struct {
        const char* what;
        Actions script;
        double x;
    } cases[] = {
        {"delete o.a succeeds once, then finds nothing",
         setXTo(objectAndSum, Actions().push({"o"}).op(op::GetVariable).push({"a"}).op(kDelete)
                                  .push({"o"}).op(op::GetVariable).push({"a"}).op(kDelete).op(op::Add2)
                                  .push({"o"}).op(op::GetVariable).push({"b"}).op(op::GetMember).op(op::Add2)),
         1 + 0 + 2},
        {"delete a variable leaves it undefined",
         setXTo(objectAndSum, Actions().push({"sum"}).op(kDelete2).push({"sum"}).op(op::GetVariable).op(op::TypeOf)
                                  .push({"undefined"}).op(op::StringEquals).op(op::Add2)),
         2},
        {"delete of a built-in's member does nothing",
         setXTo(Actions(), Actions().push({"Math"}).op(op::GetVariable).push({"PI"}).op(kDelete)
                               .push({"Math"}).op(op::GetVariable).push({"PI"}).op(op::GetMember).op(op::Add2)),
         3.14159},
        {"for-in over an object's members", setXTo(Actions(), forIn(Actions().push({"o"}).op(op::GetVariable).op(kEnumerate2))), 7},
        {"for-in over a variable by name", setXTo(Actions(), forIn(Actions().push({"o"}).op(kEnumerate))), 7},
        {"for-in over nothing ends at once", setXTo(Actions(), forIn(Actions().push({"none"}).op(kEnumerate))), 0},
        {"instanceof follows __proto__",
         setXTo(classes, Actions().push({"o"}).op(op::GetVariable).push({"F"}).op(op::GetVariable).op(kInstanceOf)
                             .push({10}).op(op::Multiply)
                             .push({"o"}).op(op::GetVariable).push({"G"}).op(op::GetVariable).op(kInstanceOf).op(op::Add2)
                             .push({"F"}).op(op::GetVariable).push({"F"}).op(op::GetVariable).op(kInstanceOf).op(op::Add2)),
         10},
    };
    // A fresh stage per case, one tick for the frame 1 script, checked within 0.01 twips.
    for (const auto& c : cases) {
        ScriptedStage stage(mainWithScript(c.script.body()));
        stage.play(1);
        EXPECT_NEAR(stage.at(1).matrix.tx, c.x * 20, 0.01) << c.what;
    }
}

// tryBlocks takes the catch variable name or register, the try body, the catch body and the
// finally body; throw is 0x2a. Every case leaves its result in s._x.
TEST(Scripts, TryCatchFinallyThrowAndWith) {
    constexpr std::uint8_t kThrow = 0x2a;
    const auto get = [](std::string_view name) { return Actions().push({name}).op(op::GetVariable); };
    // name = value, with the value's actions run between the name push and SetVariable.
    const auto set = [](std::string_view name, const Actions& value) {
        return Actions().push({name}).raw(value).op(op::SetVariable);
    };
    // r = r + N
    const auto add = [&](std::int32_t n) { return set("r", Actions().raw(get("r")).push({n}).op(op::Add2)); };
    // Pushes n and throws it.
    const auto throwing = [](std::int32_t n) { return Actions().push({n}).op(kThrow); };
    const Actions start = set("r", Actions().push({0}));
    // Each case's x traces the adds: for example 1 from add(1), then 5 thrown and caught as e, r =
    // 1 + 5 * 10 = 51, and add(100) after the throw is skipped.
    const struct {
        const char* what;
        Actions script;
        double x;
    } cases[] = {
        {"catch by name, the rest of the try block skipped",
         setXTo(Actions().raw(start).tryBlocks("e", 0, Actions().raw(add(1)).raw(throwing(5)).raw(add(100)),
                                                   set("r", Actions().raw(get("r")).raw(get("e")).push({10}).op(op::Multiply).op(op::Add2)),
                                                   std::nullopt),
                get("r")),
         51},
        {"a throw inside a called function reaches the caller's catch register",
         setXTo(Actions().function("g", {}, throwing(3)).tryBlocks("", 1, Actions().push({0, "g"}).op(op::CallFunction).op(op::Pop),
                                                                    Actions(), std::nullopt),
                Actions().pushRegister(1)),
         3},
        {"finally runs after the try block, and after a catch",
         setXTo(Actions().raw(start).tryBlocks("e", 0, add(1), Actions().raw(add(100)), add(10))
                    .tryBlocks("e", 0, throwing(0), add(1000), add(10000)),
                get("r")),
         11011},
        {"an inner finally runs before the outer catch",
         setXTo(Actions().raw(start).tryBlocks("e", 0, Actions().tryBlocks("i", 0, throwing(2), std::nullopt, add(10)),
                                                   set("r", Actions().raw(get("r")).raw(get("e")).push({100}).op(op::Multiply).op(op::Add2)),
                                                   std::nullopt),
                get("r")),
         210},
        {"finally runs on return, and the function returns what the try block said",
         setXTo(Actions().raw(start).function("f", {}, Actions().tryBlocks("e", 0, Actions().push({7}).op(op::Return), std::nullopt, add(1))),
                Actions().push({0, "f"}).op(op::CallFunction).push({10}).op(op::Multiply).raw(get("r")).op(op::Add2)),
         71},
        {"an uncaught throw ends the script",
         Actions().raw(setXTo(Actions(), Actions().push({4}))).raw(throwing(1)).raw(setXTo(Actions(), Actions().push({9}))),
         4},
        {"with: a name the object has is its member; others are the timeline's",
         setXTo(Actions().push({"o", "a", 1, "c", 3, 2}).op(op::InitObject).op(op::SetVariable).raw(get("o"))
                    .with(Actions().raw(set("a", Actions().push({5}))).raw(set("b", get("c")))),
                Actions().push({"o"}).op(op::GetVariable).push({"a"}).op(op::GetMember).push({10}).op(op::Multiply).raw(get("b")).op(op::Add2)),
         53},
    };
    // Same check as the other tables: s._x holds the traced value in pixels, within 0.01 twips.
    for (const auto& c : cases) {
        ScriptedStage stage(mainWithScript(c.script.body()));
        stage.play(1);
        EXPECT_NEAR(stage.at(1).matrix.tx, c.x * 20, 0.01) << c.what;
    }
}

// Setting _root._x and _root._alpha changes the main timeline's own placement, and reading
// _root._x back gives the value set.
TEST(Scripts, TheMainTimelineTakesThePlacementScriptsGiveIt) {
    const Actions root = Actions().push({"_root"}).op(op::GetVariable);
    // _root._x = 50; _root._alpha = 40; s._x = _root._x + 1
    const Actions script = Actions().raw(root).push({"_x", 50}).op(op::SetMember).raw(root).push({"_alpha", 40}).op(op::SetMember)
                               .raw(setXTo(Actions(), Actions().raw(root).push({"_x"}).op(op::GetMember).push({1}).op(op::Add2)));
    ScriptedStage stage(mainWithScript(script.body()));
    stage.play(1);
    // _root._x = 50 pixels, 1000 twips.
    EXPECT_DOUBLE_EQ(stage.root.ownPlacement().matrix.tx, 1000);
    // _root._alpha 40 gives an alpha multiplier of 0.4.
    EXPECT_DOUBLE_EQ(stage.root.ownPlacement().colorTransform.aMul, 0.4);
    // _root._x + 1 = 51 pixels.
    EXPECT_DOUBLE_EQ(stage.at(1).matrix.tx, 51 * 20);
}

// Assigning filters, blendMode, cacheAsBitmap, transform.colorTransform and transform.matrix from
// script must reach the clip; _y then records 100 times the blur's blurX, plus 10 times the filter
// count read back, plus the new matrix's a.
TEST(Scripts, FiltersBlendModesAndTransformsFromScriptsReachTheClip) {
    // new flash.<space>.<name>(args...)
    const auto make = [](std::string_view space, std::string_view name, std::vector<std::int32_t> args) {
        // Constructor arguments reversed, then the count, then flash.<space>.<name> built with
        // NewMethod.
        Actions a;
        for (auto it = args.rbegin(); it != args.rend(); ++it) {
            a.push({*it});
        }
        return a.push({static_cast<std::int32_t>(args.size()), "flash"}).op(op::GetVariable).push({space}).op(op::GetMember)
            .push({name}).op(op::NewMethod);
    };
    const auto s = [] { return Actions().push({"s"}).op(op::GetVariable); };
    // InitArray's first element is the first popped, so pushing DisplacementMapFilter, GlowFilter,
    // BlurFilter in that order makes the array [Blur, Glow, DisplacementMap].
    const Actions script =
        Actions()
            // s.filters = [new BlurFilter(8, 4), new GlowFilter(0x00ff00), new DisplacementMapFilter()]
            .raw(s()).push({"filters"}).raw(make("filters", "DisplacementMapFilter", {})).raw(make("filters", "GlowFilter", {0x00ff00}))
            .raw(make("filters", "BlurFilter", {8, 4})).push({3}).op(op::InitArray).op(op::SetMember)
            .raw(s()).push({"blendMode", "multiply"}).op(op::SetMember)
            .raw(s()).push({"cacheAsBitmap", 1}).op(op::SetMember)
            // s.transform.colorTransform = new ColorTransform(1, 1, 1, 1, 10); s.transform.matrix = new Matrix(2, 0, 0, 1, 30, 0)
            .raw(s()).push({"transform"}).op(op::GetMember).push({"colorTransform"}).raw(make("geom", "ColorTransform", {1, 1, 1, 1, 10}))
            .op(op::SetMember)
            .raw(s()).push({"transform"}).op(op::GetMember).push({"matrix"}).raw(make("geom", "Matrix", {2, 0, 0, 1, 30, 0}))
            .op(op::SetMember)
            // _root.r = s.filters[0].blurX * 100 + s.filters.length * 10 + s.transform.matrix.a
            .push({"r"}).raw(s()).push({"filters"}).op(op::GetMember).push({"0"}).op(op::GetMember).push({"blurX"}).op(op::GetMember)
            .push({100}).op(op::Multiply).raw(s()).push({"filters"}).op(op::GetMember).push({"length"}).op(op::GetMember)
            .push({10}).op(op::Multiply).op(op::Add2).raw(s()).push({"transform"}).op(op::GetMember).push({"matrix"}).op(op::GetMember)
            .push({"a"}).op(op::GetMember).op(op::Add2).op(op::SetVariable)
            .raw(s()).push({"_y"}).push({"r"}).op(op::GetVariable).op(op::SetMember);
    ScriptedStage stage(mainWithScript(script.body()));
    stage.play(1);
    const DisplayObject& o = stage.at(1);
    // Only blur and glow reached the clip; the displacement map was dropped.
    ASSERT_EQ(o.filters.size(), 2U);  // the displacement map has no painter here
    const auto* blur = std::get_if<swf::BlurFilter>(&o.filters[0]);
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->blurX, 8);
    EXPECT_EQ(blur->blurY, 4);
    const auto* glow = std::get_if<swf::GlowFilter>(&o.filters[1]);
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->color, (swf::Rgba{0, 255, 0, 255}));
    // The GlowFilter was built with only a colour, so blurX is its default, 6.
    EXPECT_EQ(glow->blurX, 6);
    EXPECT_EQ(o.blendMode, swf::BlendMode::Multiply);
    EXPECT_TRUE(o.cacheAsBitmap);
    EXPECT_DOUBLE_EQ(o.colorTransform.rAdd, 10);
    EXPECT_DOUBLE_EQ(o.matrix.a, 2);
    // Matrix(2, 0, 0, 1, 30, 0) put tx at 30 pixels, 600 twips.
    EXPECT_DOUBLE_EQ(o.matrix.tx, 600);
    // blurX 8 * 100 + filters.length 2 * 10 + a 2 = 822 pixels; _y was set after the matrix, so it
    // replaces the matrix's ty of 0.
    EXPECT_DOUBLE_EQ(o.matrix.ty, (8 * 100 + 2 * 10 + 2) * 20);
}

// Array methods and Function.apply and call write their results into s._x; join("") turns arrays
// into numbers, for example [1, 9, 4] into 194.
TEST(Scripts, ArrayMethodsAndFunctionCallAndApply) {
    using Arg = std::variant<std::string_view, std::int32_t>;
    // a = [elements...]
    const auto let = [](std::vector<std::int32_t> elements) {
        // Elements pushed in reverse so that InitArray, taking the first popped as element 0,
        // makes a = [elements...] in the given order.
        Actions a;
        a.push({"a"});
        for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
            a.push({*it});
        }
        return a.push({static_cast<std::int32_t>(elements.size())}).op(op::InitArray).op(op::SetVariable);
    };
    // a.NAME(args...), its result left on the stack
    const auto on = [](std::string_view owner, std::string_view name, std::vector<Arg> args) {
        // Arguments reversed, then the count, the owner variable, the method name and CallMethod;
        // the result stays on the stack.
        Actions a;
        for (auto it = args.rbegin(); it != args.rend(); ++it) {
            a.push({*it});
        }
        return a.push({static_cast<std::int32_t>(args.size()), owner}).op(op::GetVariable).push({name}).op(op::CallMethod);
    };
    // join("") on a, as a string of digits.
    const auto joined = [&] { return on("a", "join", {""}); };
    // function f(x, y) { return x * y }
    const Actions f = Actions().function("f", {"x", "y"}, Actions().push({"x"}).op(op::GetVariable).push({"y"}).op(op::GetVariable)
                                                              .op(op::Multiply).op(op::Return));
    // Traces: sort with 16 (numeric) gives 1,2,3,10 as 12310, and 18 adds descending for 10321;
    // pop 3 * 10 + shift 1 + push() returning length 1 = 32; f.apply(0, [2, 3]) = 6 and f.call(0,
    // 4, 5) = 20 sum to 26.
    const struct {
        const char* what;
        Actions script;
        double x;
    } cases[] = {
        {"push gives the new length", setXTo(let({3, 1, 2}), on("a", "push", {5, 6})), 5},
        {"sort compares as text", setXTo(Actions().raw(let({3, 1, 2, 10})).raw(on("a", "sort", {})).op(op::Pop), joined()), 11023},
        {"sort numeric", setXTo(Actions().raw(let({3, 1, 2, 10})).raw(on("a", "sort", {16})).op(op::Pop), joined()), 12310},
        {"sort numeric descending", setXTo(Actions().raw(let({3, 1, 2, 10})).raw(on("a", "sort", {18})).op(op::Pop), joined()), 10321},
        {"splice removes and inserts", setXTo(Actions().raw(let({1, 2, 3, 4})).raw(on("a", "splice", {1, 2, 9})).op(op::Pop), joined()), 194},
        {"slice from the end", setXTo(Actions().raw(let({1, 2, 3, 4})).push({"b"}).raw(on("a", "slice", {-2})).op(op::SetVariable),
                                      on("b", "join", {""})),
         34},
        {"pop and shift", setXTo(let({1, 2, 3}), Actions().raw(on("a", "pop", {})).push({10}).op(op::Multiply).raw(on("a", "shift", {}))
                                                      .op(op::Add2).raw(on("a", "push", {})).op(op::Add2)),
         32},
        {"an element past the end lengthens the array",
         setXTo(Actions().raw(let({})).push({"a"}).op(op::GetVariable).push({"5", 1}).op(op::SetMember),
                Actions().push({"a"}).op(op::GetVariable).push({"length"}).op(op::GetMember)),
         6},
        {"new Array(n) has n places", setXTo(Actions(), Actions().push({3, 1, "Array"}).op(op::NewObject).push({"length"}).op(op::GetMember)), 3},
        {"apply and call",
         setXTo(Actions().raw(f).raw(let({2, 3})), Actions().push({"a"}).op(op::GetVariable).push({0, 2, "f"}).op(op::GetVariable)
                                                       .push({"apply"}).op(op::CallMethod).push({5, 4, 0, 3, "f"}).op(op::GetVariable)
                                                       .push({"call"}).op(op::CallMethod).op(op::Add2)),
         26},
    };
    // s._x must hold the traced value in pixels, within 0.01 twips.
    for (const auto& c : cases) {
        ScriptedStage stage(mainWithScript(c.script.body()));
        stage.play(1);
        EXPECT_NEAR(stage.at(1).matrix.tx, c.x * 20, 0.01) << c.what;
    }
}

// Each case's result is compared with its expected text by StringEquals, whose true becomes 1, so
// s._x must be exactly 1 pixel, 20 twips. Version 10 is the default; at version 5 "héllo" has
// length 6, which reads as its UTF-8 bytes, not its 5 characters.
TEST(Scripts, StringAndNumberMethods) {
    using Arg = std::variant<std::string_view, std::int32_t>;
    const auto text = [](std::string_view t) { return Actions().push({t}); };
    // A case calls method with args on receiver, or with an empty method reads member from the
    // receiver; member, when given, is read from the result.
    const struct {
        Actions receiver;
        std::string_view method;  // empty: read `member` of the receiver itself
        std::vector<Arg> args;
        std::string_view member;  // read from the method's result when not empty
        std::string_view expected;
        std::uint8_t version = 10;
    } cases[] = {
        {text("abc"), "charAt", {1}, "", "b"},
        {text("abc"), "charAt", {5}, "", ""},
        {text("abc"), "charCodeAt", {0}, "", "97"},
        {text("abc"), "charCodeAt", {3}, "", "NaN"},
        {text("abcabc"), "indexOf", {"c"}, "", "2"},
        {text("abcabc"), "indexOf", {"c", 3}, "", "5"},
        {text("abcabc"), "indexOf", {"x"}, "", "-1"},
        {text("abcabc"), "lastIndexOf", {"b"}, "", "4"},
        {text("abcabc"), "lastIndexOf", {"b", 3}, "", "1"},
        {text("abcdef"), "substr", {-3, 2}, "", "de"},
        {text("abcdef"), "substr", {2}, "", "cdef"},
        {text("abcdef"), "substring", {4, 1}, "", "bcd"},
        {text("abcdef"), "substring", {-2, 2}, "", "ab"},
        {text("abcdef"), "slice", {-4, -1}, "", "cde"},
        {text("abcdef"), "slice", {3, 1}, "", ""},
        {text("a,b,,c"), "split", {","}, "length", "4"},
        {text("a,b,,c"), "split", {","}, "2", ""},
        {text("a,b,,c"), "split", {",", 2}, "length", "2"},
        {text("a,b"), "split", {}, "0", "a,b"},
        {text("h\xc3\xa9llo"), "split", {""}, "length", "5"},
        {text("h\xc3\xa9llo"), "charAt", {1}, "", "\xc3\xa9"},
        {text("h\xc3\xa9llo"), "toUpperCase", {}, "", "H\xc3\x89LLO"},
        {text("\xc3\x80" "B"), "toLowerCase", {}, "", "\xc3\xa0" "b"},
        {text("h\xc3\xa9llo"), "", {}, "length", "5"},
        {text("h\xc3\xa9llo"), "", {}, "length", "6", 5},
        {Actions().push({255}), "toString", {16}, "", "ff"},
        {Actions().push({-10}), "toString", {2}, "", "-1010"},
        {Actions().push({7}), "toString", {}, "", "7"},
        {Actions().push({"String"}).op(op::GetVariable), "fromCharCode", {72, 105}, "", "Hi"},
        {Actions().push({"String"}).op(op::GetVariable), "fromCharCode", {65536 + 72, 105, 0, 33}, "", "Hi"},
    };
    // Each case builds a new movie, so a version change stays with its case.
    for (const auto& c : cases) {
        Actions expression;
        // No method: the receiver value alone, its member read below.
        if (c.method.empty()) {
            expression.raw(c.receiver);
        } else {
            for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) {
                expression.push({*it});
            }
            // Here the count goes before the receiver, since CallMethod takes the object and name
            // from above the count and the arguments from below it.
            expression.push({static_cast<std::int32_t>(c.args.size())}).raw(c.receiver).push({c.method}).op(op::CallMethod);
        }
        if (!c.member.empty()) {
            expression.push({c.member}).op(op::GetMember);
        }
        // StringEquals yields a boolean, true for a match, which the Add-free SetMember stores as
        // 1 in _x.
        expression.push({c.expected}).op(op::StringEquals);
        SwfWriter w = mainWithScript(setXTo(Actions(), expression).body());
        // Set after mainWithScript built the movie, overriding the version for this case.
        w.version(c.version);
        ScriptedStage stage(w);
        stage.play(1);
        // 1 pixel, 20 twips, means the strings matched.
        EXPECT_EQ(stage.at(1).matrix.tx, 20) << c.method << " " << c.member << " " << c.expected;
    }
}

// s.PROPERTY += BY
Actions bump(std::string_view property, std::int32_t by = 1) {
    // Reads s.PROPERTY, adds `by` with Add2 and writes it back; only s and integer steps are used.
    return Actions().push({"s"}).op(op::GetVariable).push({property, "s"}).op(op::GetVariable).push({property})
        .op(op::GetMember).push({by}).op(op::Add2).op(op::SetMember);
}

// The frame script starts two 0 ms intervals, one calling o.m by name with an extra "x" argument,
// a 100 ms timeout, and a third interval cleared at once; it also sets _global g = 30 and h = 5
// with a timeline h = 3, so g + h reads 30 + 3 = 33.
TEST(Scripts, GlobalsAndIntervalsOnTheFrameClock) {
    // id = setInterval(function () { s._x += 1; }, 0); setTimeout(function () { s._y += 1; }, 100);
    // o = {m: function () { s._alpha -= 1; }}; setInterval(o, "m", 0, "x");
    // later = setInterval(function () { s._rotation += 1; }, 0); clearInterval(later);
    // _global.g = 30; _global.h = 5; h = 3; s._xscale = g + h (the timeline's h first)
    const Actions script =
        Actions()
            .push({"id", 0}).function("", {}, bump("_x")).push({2, "setInterval"}).op(op::CallFunction).op(op::SetVariable)
            .push({100}).function("", {}, bump("_y")).push({2, "setTimeout"}).op(op::CallFunction).op(op::Pop)
            .push({"o", "m"}).function("", {}, bump("_alpha", -1)).push({1}).op(op::InitObject).op(op::SetVariable)
            .push({"x", 0, "m", "o"}).op(op::GetVariable).push({4, "setInterval"}).op(op::CallFunction).op(op::Pop)
            .push({"later", 0}).function("", {}, bump("_rotation")).push({2, "setInterval"}).op(op::CallFunction)
            .op(op::SetVariable)
            .push({"later"}).op(op::GetVariable).push({1, "clearInterval"}).op(op::CallFunction).op(op::Pop)
            .push({"_global"}).op(op::GetVariable).push({"g", 30}).op(op::SetMember)
            .push({"_global"}).op(op::GetVariable).push({"h", 5}).op(op::SetMember)
            .push({"h", 3}).op(op::SetVariable)
            .push({"s"}).op(op::GetVariable).push({"_xscale", "g"}).op(op::GetVariable).push({"h"}).op(op::GetVariable)
            .op(op::Add2).op(op::SetMember);
    // The first tick runs the script on frame 1.
    ScriptedStage stage(mainWithScript(script.body()));
    stage.play(1);
    const DisplayObject& s = stage.at(1);
    // _xscale 33 gives a horizontal scale of 0.33: the timeline's h was found before _global's.
    EXPECT_DOUBLE_EQ(s.matrix.a, 0.33);
    // Intervals of 0 ms run every tick; at 24 frames a second the timeout of 100 ms is due on
    // the third tick after it was set.
    for (const std::int32_t ticks : {1, 2, 3}) {
        // Each later tick adds 1 to _x from the first interval and takes 1 from _alpha through
        // o.m.
        stage.play(1);
        EXPECT_EQ(stage.at(1).matrix.tx, ticks * 20);
        // Ticks of about 41.7 ms at 24 frames a second pass 100 ms only on the third, so _y goes
        // to 1 pixel then.
        EXPECT_EQ(stage.at(1).matrix.ty, ticks < 3 ? 0 : 20);
        // _alpha starts at 100 and falls by one percent a tick.
        EXPECT_DOUBLE_EQ(stage.at(1).colorTransform.aMul, (100.0 - ticks) / 100);
    }
    // Any rotation would make b non-zero.
    EXPECT_DOUBLE_EQ(stage.at(1).matrix.b, 0);  // the cleared interval never turned it
}

// Negative scales and rotations set from script must read back as set, with the matrix built from
// them; readBack copies _xscale into s._x and _rotation into s._y for checking.
TEST(Scripts, AMirroredClipKeepsItsNegativeScaleWhenTurned) {
    const auto set = [](std::string_view property, std::int32_t value) {
        // s.property = value.
        return Actions().push({"s"}).op(op::GetVariable).push({property, value}).op(op::SetMember);
    };
    // ...; s._x = s._xscale; s._y = s._rotation
    const auto readBack = [](Actions script) {
        // _xscale goes into _x, _rotation into _y.
        for (const std::string_view from : {"_xscale", "_rotation"}) {
            script.push({"s"}).op(op::GetVariable).push({from == "_xscale" ? "_x" : "_y", "s"}).op(op::GetVariable)
                .push({from}).op(op::GetMember).op(op::SetMember);
        }
        // The script is taken by value, so each case's actions get the read-back added to a copy.
        return script;
    };
    // Each case gives the _xscale and _rotation to read back and the matrix's a, b, c and d; for
    // example turning 90 then mirroring at -50 gives a 0, b -0.5, c -1, d 0.
    const struct {
        const char* what;
        Actions script;
        double xscale, rotation, a, b, c, d;
    } cases[] = {
        {"mirrored", set("_xscale", -100), -100, 0, -1, 0, 0, 1},
        {"mirrored, then turned", set("_xscale", -100).raw(set("_rotation", 90)), -100, 90, 0, -1, -1, 0},
        {"turned, then mirrored", set("_rotation", 90).raw(set("_xscale", -50)), -50, 90, 0, -0.5, -1, 0},
        {"mirrored and back", set("_xscale", -100).raw(set("_xscale", 100)), 100, 0, 1, 0, 0, 1},
        {"flipped upside down reads back as set", set("_yscale", -100), 100, 0, 1, 0, 0, -1},
        {"a scale of 0 keeps the rotation", set("_rotation", 90).raw(set("_xscale", 0)).raw(set("_xscale", 100)), 100, 90, 0, 1, -1, 0},
        {"a turn past 180 reads back within (-180, 180]", set("_rotation", 450), 100, 90, 0, 1, -1, 0},
    };
    // A fresh stage per case, one tick for the frame 1 script.
    for (const auto& c : cases) {
        ScriptedStage stage(mainWithScript(readBack(c.script).body()));
        stage.play(1);
        const swf::Matrix& m = stage.at(1).matrix;
        // _xscale read back, times 20 twips.
        EXPECT_NEAR(m.tx, c.xscale * 20, 1e-6) << c.what;
        // _rotation read back, times 20 twips.
        EXPECT_NEAR(m.ty, c.rotation * 20, 1e-6) << c.what;
        EXPECT_NEAR(m.a, c.a, 1e-9) << c.what;
        EXPECT_NEAR(m.b, c.b, 1e-9) << c.what;
        EXPECT_NEAR(m.c, c.c, 1e-9) << c.what;
        EXPECT_NEAR(m.d, c.d, 1e-9) << c.what;
    }
}

// Five movies whose scripts never end on their own: an empty loop, endless pushes, a string that
// doubles each pass while copies pile up on the stack, endless recursion, and a sprite whose frame
// 0 goes to frame 1 and back to frame 0. Each must still render frame 5 with the sprite drawn.
TEST(Scripts, EndlessScriptsStopAtTheirBudgetAndTheFrameStillDraws) {
    // A loop that spins in place, one that pushes for ever, and a sprite whose first frame
    // goes to its second and back to its first, which runs the script again.
    const testing::ByteVector spin = Actions().branch(op::Jump, -5).body();
    // The jump goes back to the push, so each pass adds another "x" to the stack.
    const testing::ByteVector grow = Actions().push({"x"}).branch(op::Jump, -12).body();
    // The sprite's frame 0 goes to frame 1 and back, which runs its frame 0 script again.
    const testing::ByteVector backAndForth =
        Actions().op(op::GotoFrame, Bytes().u16(1)).op(op::GotoFrame, Bytes().u16(0)).body();
    // x = x + x for ever, and copies of x kept on the stack.
    const Actions doubling =
        Actions().push({"x", "x"}).op(op::GetVariable).push({"x"}).op(op::GetVariable).op(op::Add2).op(op::SetVariable)
            .push({"x"}).op(op::GetVariable);
    // x starts as "ab"; Add2 of two strings joins them, so x doubles in length on each pass, and
    // the GetVariable at the end leaves a copy on the stack. The jump goes back over the loop body
    // and its own 5 bytes.
    const testing::ByteVector hoard = Actions()
                                          .push({"x", "ab"}).op(op::SetVariable)
                                          .raw(doubling).branch(op::Jump, static_cast<std::int16_t>(-static_cast<int>(doubling.size()) - 5))
                                          .body();
    // function f() { f(); } f();
    const testing::ByteVector recurse = Actions()
                                            .function("f", {}, Actions().push({0, "f"}).op(op::CallFunction))
                                            .push({0, "f"}).op(op::CallFunction)
                                            .body();
    // The first four put their script on main frame 1 with a plain sprite; the last runs no main
    // script and gives the sprite the back-and-forth frame 0 script.
    for (const auto& [script, spriteScript] : {std::pair{spin, testing::ByteVector{}}, std::pair{grow, testing::ByteVector{}},
                                               std::pair{hoard, testing::ByteVector{}}, std::pair{recurse, testing::ByteVector{}},
                                               std::pair{Actions().body(), backAndForth}}) {
        SwfWriter w = mainWithScript(script, spriteScript);
        // Frame 5 at 50 by 50 pixels on white, half the stage's 100 pixels, with crisp edges.
        const Image image = renderFrame(swf::readMovie(w.fws()), 5, 50, 50, swf::Rgba{255, 255, 255, 255}, Edges::Crisp);
        // The sprite's red square covers x 0..10, y 0..20 of the 50 px picture.
        ASSERT_EQ(image.width, 50);
        // Inside the sprite's red square, which covers 0..10 by 0..20 at this size.
        EXPECT_EQ(image.at(5, 10), 0xffff0000U);
        // Outside the square, the white background.
        EXPECT_EQ(image.at(30, 30), 0xffffffffU);
    }
}

}  // namespace
}  // namespace lumigrab::player::avm1
