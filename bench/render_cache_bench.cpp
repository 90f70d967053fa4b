// Redrawing a frame that has not changed: a script's drawing of 20,000 edges, and a 512 x 512
// bitmap under a colour transform. Both are built once and kept while they stay the same, so
// a redraw costs about what drawing the kept paths and surfaces costs.
#include "render/frame_renderer.h"

#include "swf_actions.h"
#include "swf_shapes.h"
#include "swf_writer.h"

#include <benchmark/benchmark.h>

namespace {

using namespace lumigrab;
using testing::Actions;
using testing::Bytes;
namespace tags = testing::tags;

constexpr int kEdges = 20'000;
constexpr int kBitmapSide = 512;

// createEmptyMovieClip("d", 1); d.lineStyle(1, 0x3366cc, 100); d.beginFill(0x99ccff, 50);
// then kEdges lineTo calls of a few pixels each, zigzagging along 40 rows.
testing::ByteVector drawingMovie() {
    Actions script;
    script.push({1, "d", 2, "_root"}).op(0x1c).push({"createEmptyMovieClip"}).op(0x52).op(0x17);
    script.push({100, 0x3366cc, 1, 3, "d"}).op(0x1c).push({"lineStyle"}).op(0x52).op(0x17);
    script.push({50, 0x99ccff, 2, "d"}).op(0x1c).push({"beginFill"}).op(0x52).op(0x17);
    for (int i = 0; i < kEdges; ++i) {
        script.push({10 + (i / 500) * 9 + (i % 2) * 4, 20 + i % 500, 2, "d"}).op(0x1c).push({"lineTo"}).op(0x52).op(0x17);
    }
    testing::SwfWriter w;
    w.frameSize(0, 11000, 0, 8000).tag(tags::DoAction, script.body());
    return w.showFrame().end().fws();
}

// A bitmap of kBitmapSide pixels square filling the stage, placed with its alpha halved.
testing::ByteVector fadedBitmapMovie() {
    testing::ByteVector pixels;
    for (int y = 0; y < kBitmapSide; ++y) {
        for (int x = 0; x < kBitmapSide; ++x) {
            pixels.insert(pixels.end(), {255, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 128});
        }
    }
    Bytes bitmap;
    bitmap.u16(9).u8(5).u16(kBitmapSide).u16(kBitmapSide).raw(testing::zlibCompress(pixels));
    const std::int32_t side = kBitmapSide * 20;
    testing::ShapeBody s;
    s.fill1(s.fill(Bytes().u8(0x41).u16(9).matrix(0, 0, 20, 20))).rect(0, 0, side, side);
    testing::BitWriter half;
    half.ub(1, 0).ub(1, 1).ub(4, 10).sb(10, 256).sb(10, 256).sb(10, 256).sb(10, 128);
    testing::SwfWriter w;
    w.frameSize(0, side, 0, side).tag(tags::DefineBitsLossless2, bitmap).tag(tags::DefineShape3, s.body(1, 0, side, 0, side));
    w.tag(tags::PlaceObject2, Bytes().u8(0x0e).u16(1).u16(1).matrix(0, 0).bits(half));
    return w.showFrame().end().fws();
}

void redraw(benchmark::State& state, const testing::ByteVector& movie, int width, int height) {
    render::FrameRenderer player(swf::readMovie(movie));
    player.seek(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(player.draw(width, height));
    }
}

void scriptDrawing(benchmark::State& state) { redraw(state, drawingMovie(), 550, 400); }
void colourTransformedBitmap(benchmark::State& state) { redraw(state, fadedBitmapMovie(), kBitmapSide, kBitmapSide); }

BENCHMARK(scriptDrawing)->Unit(benchmark::kMillisecond);
BENCHMARK(colourTransformedBitmap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
