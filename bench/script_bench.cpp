// Cost of scripts per tick: 500 sprites, each with an enterFrame clip event that moves and
// turns it, and a frame script that counts to 10,000 in a loop; then a loop of method calls
// through a prototype and array reads, and one of methods of a subclass calling their
// superclass's through super. Ticks are timed without drawing, so the figures are the scripts'
// own share of a frame; ns_per_action divides a tick by the actions it runs.
#include "render/frame_renderer.h"
#include "swf/movie_data.h"

#include "swf_actions.h"
#include "swf_shapes.h"
#include "swf_writer.h"

#include <benchmark/benchmark.h>

namespace {

using namespace lumigrab;
using testing::Actions;
using testing::Bytes;
namespace tags = testing::tags;

constexpr int kSprites = 500;

testing::ByteVector scriptedMovie() {
    testing::SwfWriter w;
    w.frameSize(0, 11000, 0, 8000);
    testing::ShapeBody s;
    s.fill1(s.fill(Bytes().u8(0x00).rgb(40, 120, 220))).rect(0, 0, 200, 200);
    w.tag(tags::DefineShape, s.body(1, 0, 200, 0, 200));
    testing::SwfWriter inner;
    inner.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0)).showFrame().end();
    w.tag(tags::DefineSprite, testing::spriteBody(2, inner));
    // onClipEvent(enterFrame) { _x = _x + 1; _rotation = _rotation + 2; }
    const testing::ByteVector enter = Actions()
                                          .push({"_x", "_x"}).op(0x1c).push({1}).op(0x47).op(0x1d)
                                          .push({"_rotation", "_rotation"}).op(0x1c).push({2}).op(0x47).op(0x1d)
                                          .body();
    for (int i = 0; i < kSprites; ++i) {
        Bytes p;
        p.u8(0x80 | 0x04 | 0x02).u16(static_cast<std::uint16_t>(i + 1)).u16(2).matrix((i % 25) * 400, (i / 25) * 400);
        p.u16(0).u32(0x02).u32(0x02).u32(static_cast<std::uint32_t>(enter.size())).raw(enter).u32(0);
        w.tag(tags::PlaceObject2, p);
    }
    // i = 0; while (i < 10000) i = i + 1;
    const Actions loop = Actions().push({"i", "i"}).op(0x1c).push({1}).op(0x47).op(0x1d)
                             .push({"i"}).op(0x1c).push({10000}).op(0x48);
    const auto back = static_cast<std::int16_t>(-static_cast<int>(loop.size()) - 5);
    w.tag(tags::DoAction, Actions().push({"i", 0}).op(0x1d).raw(loop).branch(0x9d, back).body());
    return w.showFrame().showFrame().end().fws();
}

void tickWithScripts(benchmark::State& state) {
    const auto movie = swf::readMovie(scriptedMovie());
    render::FrameRenderer player(movie);
    for (auto _ : state) {
        player.advance();
    }
    state.counters["sprites"] = kSprites;
}
BENCHMARK(tickWithScripts)->Unit(benchmark::kMillisecond);

constexpr int kCalls = 10'000;

// function P(v) { this.v = v; } P.prototype.get = function () { return this.v; }
// o = new P(1); a = [1, 2, 3]; i = 0; t = 0;
// while (i < 10000) { t = t + o.get() + a[1]; i = i + 1; }
// Every other tick: the main timeline has two frames.
testing::ByteVector prototypesMovie() {
    testing::SwfWriter w;
    w.frameSize(0, 11000, 0, 8000);
    const Actions loop = Actions()
                             .push({"t", "t"}).op(0x1c).push({0, "o"}).op(0x1c).push({"get"}).op(0x52).op(0x47)
                             .push({"a"}).op(0x1c).push({1}).op(0x4e).op(0x47).op(0x1d)
                             .push({"i", "i"}).op(0x1c).push({1}).op(0x47).op(0x1d)
                             .push({"i"}).op(0x1c).push({kCalls}).op(0x48);
    const auto back = static_cast<std::int16_t>(-static_cast<int>(loop.size()) - 5);
    const Actions script =
        Actions()
            .function("P", {"v"}, Actions().push({"this"}).op(0x1c).push({"v", "v"}).op(0x1c).op(0x4f))
            .push({"P"}).op(0x1c).push({"prototype"}).op(0x4e).push({"get"})
            .function("", {}, Actions().push({"this"}).op(0x1c).push({"v"}).op(0x4e).op(0x3e)).op(0x4f)
            .push({"o", 1, 1, "P"}).op(0x40).op(0x1d)
            .push({"a", 3, 2, 1, 3}).op(0x42).op(0x1d)
            .push({"i", 0}).op(0x1d).push({"t", 0}).op(0x1d)
            .raw(loop).branch(0x9d, back);
    w.tag(tags::DoAction, script.body());
    return w.showFrame().showFrame().end().fws();
}

// Method calls through a prototype and array reads: 28 actions a round (5 in the method),
// 10,000 rounds every other tick.
void tickWithPrototypesAndArrays(benchmark::State& state) {
    const auto movie = swf::readMovie(prototypesMovie());
    render::FrameRenderer player(movie);
    for (auto _ : state) {
        player.advance();
    }
    state.counters["calls"] = kCalls;
    state.counters["ns_per_action"] = benchmark::Counter(28.0 * kCalls / 2 / 1e9,
                                                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(tickWithPrototypesAndArrays)->Unit(benchmark::kMillisecond);

// function A(v) { this.v = v; } A.prototype.get = function () { return this.v; }
// function B(v) { super(v); } B extends A; B.prototype.get = function () { return super.get() + 1; }
// o = new B(1); i = 0; t = 0;
// while (i < 10000) { t = t + o.get(); i = i + 1; }
testing::ByteVector classesMovie() {
    testing::SwfWriter w;
    w.frameSize(0, 11000, 0, 8000);
    const Actions loop = Actions()
                             .push({"t", "t"}).op(0x1c).push({0, "o"}).op(0x1c).push({"get"}).op(0x52).op(0x47).op(0x1d)
                             .push({"i", "i"}).op(0x1c).push({1}).op(0x47).op(0x1d)
                             .push({"i"}).op(0x1c).push({kCalls}).op(0x48);
    const auto back = static_cast<std::int16_t>(-static_cast<int>(loop.size()) - 5);
    const Actions script =
        Actions()
            .function("A", {"v"}, Actions().push({"this"}).op(0x1c).push({"v", "v"}).op(0x1c).op(0x4f))
            .push({"A"}).op(0x1c).push({"prototype"}).op(0x4e).push({"get"})
            .function("", {}, Actions().push({"this"}).op(0x1c).push({"v"}).op(0x4e).op(0x3e)).op(0x4f)
            .function("B", {"v"}, Actions().push({"v"}).op(0x1c).push({1, "super"}).op(0x3d).op(0x17))
            .push({"B"}).op(0x1c).push({"A"}).op(0x1c).op(0x69)
            .push({"B"}).op(0x1c).push({"prototype"}).op(0x4e).push({"get"})
            .function("", {}, Actions().push({0, "super"}).op(0x1c).push({"get"}).op(0x52).push({1}).op(0x47).op(0x3e)).op(0x4f)
            .push({"o", 1, 1, "B"}).op(0x40).op(0x1d)
            .push({"i", 0}).op(0x1d).push({"t", 0}).op(0x1d)
            .raw(loop).branch(0x9d, back);
    w.tag(tags::DoAction, script.body());
    return w.showFrame().showFrame().end().fws();
}

// 30 actions a round: 18 in the loop, 7 in B's get and 5 in A's; every other tick.
void tickWithClasses(benchmark::State& state) {
    const auto movie = swf::readMovie(classesMovie());
    render::FrameRenderer player(movie);
    for (auto _ : state) {
        player.advance();
    }
    state.counters["calls"] = kCalls;
    state.counters["ns_per_action"] = benchmark::Counter(30.0 * kCalls / 2 / 1e9,
                                                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(tickWithClasses)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
