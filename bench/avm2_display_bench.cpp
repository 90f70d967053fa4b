// A tick of an ActionScript 3 stage built in code: the document class makes 1,000 sprites,
// each with a Graphics circle, and an enterFrame handler moves every one of them each frame.
// One iteration is one tick (scripts and timelines) and the frame drawn at native size
// (550 x 400); the target is under 10 ms on one core.
#include "player/avm2/movie_scripts.h"
#include "player/avm2/opcodes.h"
#include "render/frame_renderer.h"
#include "swf/movie_data.h"

#include "abc_writer.h"
#include "swf_writer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace lumigrab;
namespace op = player::avm2::op;
using testing::AbcCode;
using testing::AbcWriter;

// Sprites laid out 40 to a row: sprite 999 sits at x = 39 * 13 = 507, y = 24 * 16 = 384, inside
// the stage.
constexpr int kSprites = 1000;

// class Main extends Sprite {
//   function Main() { for (i = 0; i < 1000; i++) { s = new Sprite(); s.graphics.beginFill(0xff0000);
//     s.graphics.drawCircle(0, 0, 8); s.x = i % 40 * 13; s.y = i / 40 * 16; addChild(s); }
//     addEventListener("enterFrame", onFrame); }
//   function onFrame(e) { for (i = 0; i < numChildren; i++) { c = getChildAt(i); c.x = (c.x + 1) % 550; } } }
testing::ByteVector documentClass() {
    AbcWriter w;
    const auto sprite = w.qname(w.packageNs("flash.display"), "Sprite");
    const auto mainName = w.publicName("Main");
    const auto onFrame = w.publicName("onFrame");
    // Shorthand for public names of the Sprite and Graphics members the code calls.
    const auto p = [&](const char* n) { return w.publicName(n); };
    const auto empty = w.method({});
    w.body(empty, 1, 1, 0, 1, AbcCode().op(op::ReturnVoid).bytes());

    AbcCode ctor;
    // Local 1 is the counter i and local 2 the new sprite; jumping to the check first means the
    // body runs only while i is below kSprites.
    ctor.op(op::GetLocal0).op(op::ConstructSuper, 0).op(op::PushByte).u8(0).op(op::SetLocal1).jump(op::Jump, "check");
    ctor.label("loop").op(op::FindPropStrict, sprite).op(op::ConstructProp, sprite, 0).op(op::SetLocal2);
    ctor.op(op::GetLocal2).op(op::GetProperty, p("graphics")).op(op::PushInt, w.integer(0xff0000)).op(op::CallPropVoid, p("beginFill"), 1);
    ctor.op(op::GetLocal2).op(op::GetProperty, p("graphics")).op(op::PushByte).u8(0).op(op::PushByte).u8(0).op(op::PushByte).u8(8)
        .op(op::CallPropVoid, p("drawCircle"), 3);
    ctor.op(op::GetLocal2).op(op::GetLocal1).op(op::PushByte).u8(40).op(op::Modulo).op(op::PushByte).u8(13).op(op::Multiply)
        .op(op::SetProperty, p("x"));
    // Divide gives a fraction, so ConvertI truncates before scaling: i = 41 gives 41 / 40 = 1.025,
    // then 1, then y = 16.
    ctor.op(op::GetLocal2).op(op::GetLocal1).op(op::PushByte).u8(40).op(op::Divide).op(op::ConvertI).op(op::PushByte).u8(16)
        .op(op::Multiply).op(op::SetProperty, p("y"));
    ctor.op(op::GetLocal0).op(op::GetLocal2).op(op::CallPropVoid, p("addChild"), 1).op(op::IncLocalI, 1);
    ctor.label("check").op(op::GetLocal1).op(op::PushInt, w.integer(kSprites)).jump(op::IfLt, "loop");
    // Pushes this as receiver, the event name, then this.onFrame as the listener, so
    // addEventListener takes two arguments.
    ctor.op(op::GetLocal0).op(op::PushString, w.string("enterFrame")).op(op::GetLocal0).op(op::GetProperty, onFrame)
        .op(op::CallPropVoid, p("addEventListener"), 2).op(op::ReturnVoid);
    const auto ctorMethod = w.method({});
    w.body(ctorMethod, 6, 3, 0, 1, ctor.bytes());

    AbcCode frame;
    // The child count is read once per frame into local 4.
    frame.op(op::GetLocal0).op(op::GetProperty, p("numChildren")).op(op::SetLocal, 4);
    frame.op(op::PushByte).u8(0).op(op::SetLocal2).jump(op::Jump, "check");
    frame.label("loop").op(op::GetLocal0).op(op::GetLocal2).op(op::CallProperty, p("getChildAt"), 1).op(op::SetLocal3);
    // Add rather than AddI since x need not be an integer; the modulo wraps a sprite at x = 549
    // back to 0.
    frame.op(op::GetLocal3).op(op::GetLocal3).op(op::GetProperty, p("x")).op(op::PushByte).u8(1).op(op::Add)
        .op(op::PushInt, w.integer(550)).op(op::Modulo).op(op::SetProperty, p("x")).op(op::IncLocalI, 2);
    frame.label("check").op(op::GetLocal2).op(op::GetLocal, 4).jump(op::IfLt, "loop").op(op::ReturnVoid);
    const auto frameMethod = w.method({.parameterTypes = {0}});
    w.body(frameMethod, 4, 5, 0, 1, frame.bytes());

    const auto cls = w.addClass({.name = mainName, .superName = sprite, .flags = 0x01, .instanceInit = ctorMethod,
                                 .instanceTraits = {AbcWriter::methodTrait(onFrame, frameMethod)}, .classInit = empty});
    AbcCode script;
    script.op(op::GetLocal0).op(op::PushScope);
    // Sprite's class is pushed as a scope and left on the stack as NewClass's base; the scope is
    // popped before the class is stored as Main.
    script.op(op::GetScopeObject).u8(0).op(op::GetLex, sprite).op(op::PushScope).op(op::GetLex, sprite).op(op::NewClass, cls);
    script.op(op::PopScope).op(op::InitProperty, mainName).op(op::ReturnVoid);
    const auto init = w.method({});
    w.body(init, 3, 1, 0, 2, script.bytes());
    w.script(init, {AbcWriter::classTrait(mainName, cls, 1)});
    return w.doAbc2("bench");
}

void spritesMovedEveryTick(benchmark::State& state) {
    testing::SwfWriter movie;
    // Stage size is in twips, 20 to a pixel: 11000 x 8000 is the 550 x 400 drawn below.
    movie.version(10).frameSize(0, 11000, 0, 8000).frameRate(24);
    // SymbolClass binds character 0, the main timeline, to Main, which makes Main the document
    // class.
    movie.tag(testing::tags::DoABC2, documentClass()).tag(testing::tags::SymbolClass, testing::symbolClassTag({{0, "Main"}}));
    render::FrameRenderer renderer(swf::readMovie(movie.showFrame().end().fws()), player::Timing::Scripted);
    const auto* scripts = renderer.playback().actionScript3();
    // A movie whose scripts are missing or already reported errors is skipped rather than timed.
    if (scripts == nullptr || !scripts->errors().empty()) {
        state.SkipWithError(scripts == nullptr ? "no scripts" : scripts->errors().front().c_str());
        return;
    }
    // Each iteration is one tick, running onFrame over every sprite, plus one native-size frame;
    // DoNotOptimize keeps the drawing.
    for (auto _ : state) {
        renderer.advance();
        benchmark::DoNotOptimize(renderer.draw(550, 400));
    }
    // Errors raised during the timed ticks mark the run as failed after the fact.
    if (!scripts->errors().empty()) state.SkipWithError(scripts->errors().front().c_str());
}
BENCHMARK(spritesMovedEveryTick)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
