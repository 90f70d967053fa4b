// lumigrab-cli video: a 550 x 400, 24 fps movie with a stream sound encoded to MP4 (H.264 and
// AAC). Targets: at least 8 times faster than real time on one core ("x_real_time": the
// movie's seconds over the process's CPU seconds, so that the encoder's threads count in
// full), and memory flat in the movie's length ("peak_MiB" of a one-minute movie and then of a
// ten-minute one, whose stream alone is 12 MiB bigger).
#include "video_export.h"

#include "swf/movie.h"

#include "swf_shapes.h"
#include "swf_writer.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/log.h>
}

#include <sys/resource.h>

#include <cmath>

namespace {

using namespace lumigrab::testing;

constexpr int kFps = 24;
constexpr int kRate = 11025;  // the stream: mono, 16-bit
constexpr int kBlock = (kRate + kFps - 1) / kFps;

// A red square crossing the stage on every frame over a gradient-free white, and a tone.
ByteVector movieOf(int seconds)
{
    ShapeBody square;
    const auto red = square.fill(Bytes().u8(0x00).rgba(255, 0, 0, 255));
    square.moveTo(0, 0).fill1(red).lineTo(2000, 0).lineTo(2000, 2000).lineTo(0, 2000).lineTo(0, 0);
    SwfWriter m;
    m.frameSize(0, 11000, 0, 8000).frameRate(kFps).tag(tags::DefineShape3, square.body(1, 0, 2000, 0, 2000));
    m.tag(tags::SoundStreamHead, Bytes().u8(1 << 2 | 2).u8(3 << 4 | 1 << 2 | 2).u16(kBlock));
    for (int f = 0; f < seconds * kFps; ++f) {
        Bytes block;
        for (int i = 0; i < kBlock; ++i) block.s16(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * (f * kBlock + i) / kRate)));
        m.tag(tags::SoundStreamBlock, block);
        const auto x = static_cast<std::int32_t>((f * 37) % 9000);
        const auto y = static_cast<std::int32_t>((f * 23) % 6000);
        m.tag(tags::PlaceObject2, f == 0 ? Bytes().u8(0x06).u16(1).u16(1).matrix(x, y).data()
                                         : Bytes().u8(0x05).u16(1).matrix(x, y).data());
        m.showFrame();
    }
    return m.end().fws();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double peakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void encode(benchmark::State& state, int seconds)
{
    const TempDir dir;
    const auto movie = lumigrab::swf::readMovie(movieOf(seconds));
    lumigrab::cli::VideoSettings settings;
    settings.width = 550;
    settings.height = 400;
    double cpu = 0;
    for (auto _ : state) {
        const double start = cpuSeconds();
        const auto outcome = lumigrab::cli::exportVideo(movie, dir / "movie.mp4", settings);
        cpu += cpuSeconds() - start;
        benchmark::DoNotOptimize(outcome.frames);
    }
    state.counters["x_real_time"] = seconds * static_cast<double>(state.iterations()) / cpu;
    state.counters["peak_MiB"] = peakMiB();
}

void BM_OneMinuteToMp4(benchmark::State& state) { encode(state, 60); }
void BM_TenMinutesToMp4(benchmark::State& state) { encode(state, 600); }

}  // namespace

BENCHMARK(BM_OneMinuteToMp4)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_TenMinutesToMp4)->Unit(benchmark::kSecond)->Iterations(1);
int main(int argc, char** argv)
{
    // The encoders' own reports would bury the results.
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
