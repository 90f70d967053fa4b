// Cost of scripts per tick: 500 sprites, each with an enterFrame clip event that moves and
// turns it, and a frame script that counts to 10,000 in a loop. Ticks are timed without
// drawing, so the figure is the scripts' own share of a frame.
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

}  // namespace

BENCHMARK_MAIN();
