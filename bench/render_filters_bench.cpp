// Render time of a frame whose objects carry filters: 24 shapes on a 550 x 400 stage, each with
// a drop shadow of quality 3, a glow and a bevel, drawn at the stage's size and at twice it.
// Filters work on the smallest rectangle that holds each object and its reach, so the figure
// grows with the objects' size, not the picture's.
#include "render/frame_renderer.h"
#include "swf/movie_data.h"

#include "swf_shapes.h"
#include "swf_writer.h"

#include <benchmark/benchmark.h>

namespace {

using namespace lumigrab;
using testing::Bytes;
namespace tags = testing::tags;

testing::ByteVector filteredMovie() {
    testing::SwfWriter w;
    w.frameSize(0, 11000, 0, 8000).tag(tags::SetBackgroundColor, Bytes().rgb(255, 255, 255));
    testing::ShapeBody s;
    s.fill1(s.fill(Bytes().u8(0x00).rgba(40, 120, 220, 255))).moveTo(0, 0).curveTo(600, -400, 1200, 0)
        .lineTo(1200, 1000).lineTo(0, 1000).lineTo(0, 0);
    w.tag(tags::DefineShape3, s.body(1, 0, 1200, -400, 1000));
    const auto shadow = Bytes().u8(0).rgba(0, 0, 0, 160).u32(8 << 16).u32(8 << 16).u32(51472).u32(6 << 16)
                            .fixed8(1).u8(0x20 | 3);
    const auto glow = Bytes().u8(2).rgba(255, 200, 0, 255).u32(6 << 16).u32(6 << 16).fixed8(2).u8(0x20 | 2);
    const auto bevel = Bytes().u8(3).rgba(255, 255, 255, 255).rgba(0, 0, 0, 255).u32(4 << 16).u32(4 << 16)
                           .u32(51472).u32(3 << 16).fixed8(1).u8(0x80 | 0x20 | 1);
    for (int i = 0; i < 24; ++i) {
        Bytes p;
        p.u8(0x06).u8(0x01).u16(static_cast<std::uint16_t>(i + 1)).u16(1).matrix(400 + (i % 6) * 1700, 800 + (i / 6) * 1800);
        p.u8(3).raw(shadow.data()).raw(glow.data()).raw(bevel.data());
        w.tag(tags::PlaceObject3, p);
    }
    return w.showFrame().end().fws();
}

void drawFilteredFrame(benchmark::State& state) {
    const render::FrameRenderer player(swf::readMovie(filteredMovie()));
    const int scale = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(player.draw(550 * scale, 400 * scale));
    }
}
BENCHMARK(drawFilteredFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
